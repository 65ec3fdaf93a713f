-- Adjusts a card's points by fpoints (negative lowers them); returns the
-- new points balance.
CREATE FUNCTION %s(fdjbh citext, fpoints numeric)
RETURNS numeric
LANGUAGE plpgsql AS $body$
BEGIN
    IF fpoints IS NULL OR fpoints = 0 THEN
        RAISE EXCEPTION '对不起，积分调整不能为0';
    END IF;
    PERFORM vip_lock(fdjbh);
    PERFORM vip_item_add(fdjbh, -1, 0, fpoints);
    RETURN (SELECT hyjf FROM vip WHERE corpno = 0 AND djbh = fdjbh);
END
$body$
