-- Run once when a database of an older catalogue reaches version 12. A
-- database keeps the stored queries its users changed, so a column gets
-- this version's mend only where it still holds what was shipped before;
-- once, because a user may choose the earlier value again afterwards. The
-- texts come with their files.
CREATE FUNCTION %s()
RETURNS void
LANGUAGE plpgsql AS $body$
BEGIN
    -- The 数据 view of the stock ledger shows where each style's items
    -- ended; the daily rankings keep their days apart.
    UPDATE master.userqueryfield f SET fieldtype = c.fieldtype
      FROM (VALUES
           (2057, 'BALANCE_QUANTITY', 0, 4),
           (2057, 'BALANCE_AMOUNT', 0, 4),
           (2073, 'DAY', 0, 2),
           (2074, 'DAY', 0, 2)) AS c(queryno, fielden, was, fieldtype)
     WHERE f.dlfs = 1 AND f.queryno = c.queryno AND upper(f.fielden) = c.fielden
       AND COALESCE(f.fieldtype, 0) = c.was;
    -- A style of the stock alarm is held against its items' limits added up.
    UPDATE master.userqueryfield SET fieldsum = 1
     WHERE dlfs = 1 AND queryno = 2116 AND upper(fielden) IN ('LOWLIMIT', 'UPLIMIT') AND COALESCE(fieldsum, 0) = 0;
    -- The card ledger's points in one form.
    UPDATE master.userqueryfield SET displayformat = '#,##0.00'
     WHERE dlfs = 1 AND queryno = 2109 AND upper(fielden) = 'XFJF' AND displayformat = '#,##0.##';
END
$body$
