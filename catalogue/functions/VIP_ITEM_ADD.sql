-- One ledger row of a card the caller has locked (VIP_LOCK), numbered after
-- the card's last row; the balances follow at once.
CREATE FUNCTION %s(fdjbh citext, ftype integer, fxfje numeric, fxfjf numeric, flink citext DEFAULT NULL)
RETURNS integer
LANGUAGE plpgsql AS $body$
DECLARE
    next_no integer;
BEGIN
    SELECT COALESCE(max(itemno), 0) + 1 INTO next_no FROM vip_item WHERE corpno = 0 AND djbh = fdjbh;
    INSERT INTO vip_item (corpno, djbh, itemno, fsdate, type, xfje, xfjf, link_djbh)
    VALUES (0, fdjbh, next_no, LOCALTIMESTAMP, ftype, COALESCE(fxfje, 0), COALESCE(fxfjf, 0), flink);
    PERFORM vip_recalc(fdjbh);
    RETURN next_no;
END
$body$
