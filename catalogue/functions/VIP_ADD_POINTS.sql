-- Adjusts a card's points by fpoints (negative lowers them); returns the
-- new points balance.
CREATE FUNCTION %s(fdjbh citext, fpoints numeric)
RETURNS numeric
LANGUAGE plpgsql SECURITY DEFINER AS $body$
BEGIN
    IF NOT qov_app_right(126, 7) THEN
        RAISE EXCEPTION '对不起，您没有积分调整的权限' USING ERRCODE = 'QP002';
    END IF;
    IF fpoints IS NULL OR fpoints = 0 THEN
        RAISE EXCEPTION '对不起，积分调整不能为0';
    END IF;
    PERFORM vip_lock(fdjbh);
    PERFORM vip_item_add(fdjbh, -1, 0, fpoints);
    RETURN (SELECT hyjf FROM vip WHERE corpno = 0 AND djbh = fdjbh);
END
$body$
