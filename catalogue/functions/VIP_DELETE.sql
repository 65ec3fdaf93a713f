-- Deletes a card with its ledger, both or neither. A card that still holds
-- value or points, or that a retail bill names, stays.
CREATE FUNCTION %s(fdjbh citext)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    card vip%%ROWTYPE;
BEGIN
    IF NOT qov_app_right(126, 3) THEN
        RAISE EXCEPTION '对不起，您没有删除单据的权限' USING ERRCODE = 'QP002';
    END IF;
    PERFORM vip_lock(fdjbh);
    SELECT * INTO card FROM vip WHERE corpno = 0 AND djbh = fdjbh;
    IF card.state = 1 THEN
        RAISE EXCEPTION '这个会员卡已经审核，不能删除';
    ELSIF card.state = 2 THEN
        RAISE EXCEPTION '这个会员卡已经作废，不能删除';
    ELSIF card.state <> 0 THEN
        RAISE EXCEPTION '这个会员卡不和法，不能删除';
    END IF;
    IF EXISTS (SELECT 1 FROM lsd_order WHERE vipno = fdjbh) THEN
        RAISE EXCEPTION '这个会员卡已经在零售单中发生业务，不能删除';
    END IF;
    PERFORM vip_recalc(fdjbh);
    SELECT * INTO card FROM vip WHERE corpno = 0 AND djbh = fdjbh;
    IF card.subtotal <> 0 OR card.hyjf <> 0 THEN
        RAISE EXCEPTION '对不起，会员卡“%%”内还有余额%%和积分%%，不能删除', fdjbh, card.subtotal, card.hyjf;
    END IF;
    DELETE FROM vip_item WHERE corpno = 0 AND djbh = fdjbh;
    DELETE FROM vip WHERE corpno = 0 AND djbh = fdjbh;
    RETURN 0;
END
$body$
