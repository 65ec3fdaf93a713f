-- Run once when a database of an older catalogue reaches version 11. The
-- stored queries a database has keep their users' changes, so the shipped
-- mends reach a column only where it still holds what was shipped before:
-- the goods column of the goods queries groups by style (type 1), their
-- quantities make the size grid (type 3). Once, because a user may choose
-- the earlier type again afterwards. The texts come with their files.
CREATE FUNCTION %s()
RETURNS void
LANGUAGE plpgsql AS $body$
BEGIN
    UPDATE master.userqueryfield f SET fieldtype = c.fieldtype
      FROM (VALUES
           (2039, 'ID', 0, 1),
           (2040, 'ID', 0, 1),
           (2042, 'ID', 0, 1),
           (2043, 'ID', 0, 1),
           (2051, 'ID', 0, 1),
           (2057, 'ID', 0, 1),
           (2057, 'IN_QUANTITY', 0, 3),
           (2057, 'OUT_QUANTITY', 0, 3),
           (2058, 'ID', 0, 1),
           (2059, 'ID', 0, 1),
           (2060, 'ID', 0, 1),
           (2069, 'ID', 0, 1),
           (2073, 'ID', 0, 1),
           (2074, 'ID', 0, 1),
           (2081, 'ID', 0, 1),
           (2092, 'ID', 0, 1),
           (2093, 'ID', 0, 1),
           (2094, 'ID', 0, 1),
           (2110, 'ID', 0, 1),
           (2111, 'ID', 0, 1),
           (2112, 'ID', 0, 1),
           (2113, 'ID', 0, 1),
           (2114, 'ID', 0, 1),
           (2115, 'ID', 0, 1),
           (2116, 'ID', 0, 1),
           (2116, 'QUANTITY', 0, 3),
           (2120, 'ID', 0, 1),
           (2201, 'QUANTITY', 0, 3),
           (2201, 'CRKSL', 0, 3),
           (2201, 'REST', 0, 3)) AS c(queryno, fielden, was, fieldtype)
     WHERE f.dlfs = 1 AND f.queryno = c.queryno AND upper(f.fielden) = c.fielden
       AND COALESCE(f.fieldtype, 0) = c.was;
END
$body$
