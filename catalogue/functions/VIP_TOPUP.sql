-- Tops up a stored-value card by famount; returns the new balance. A
-- negative amount takes value off the card, never below nothing.
CREATE FUNCTION %s(fdjbh citext, famount numeric)
RETURNS numeric
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    card vip%%ROWTYPE;
BEGIN
    -- The card window's top-up right: the card's value is the ledger's.
    IF NOT qov_app_right(126, 6) THEN
        RAISE EXCEPTION '对不起，您没有充值的权限' USING ERRCODE = 'QP002';
    END IF;
    IF famount IS NULL OR famount = 0 THEN
        RAISE EXCEPTION '对不起，充值金额不能为0';
    END IF;
    PERFORM vip_lock(fdjbh);
    SELECT * INTO card FROM vip WHERE corpno = 0 AND djbh = fdjbh;
    IF vip_type_att(card.vip_type) IS DISTINCT FROM 1 THEN
        RAISE EXCEPTION '对不起，会员卡“%%”不是储值卡，不能充值', fdjbh;
    END IF;
    IF famount < 0 THEN
        -- The balance as the ledger has it, under the card's lock.
        PERFORM vip_recalc(fdjbh);
        SELECT * INTO card FROM vip WHERE corpno = 0 AND djbh = fdjbh;
        IF COALESCE(card.subtotal, 0) + famount < 0 THEN
            RAISE EXCEPTION '对不起，会员卡“%%”内金额不足（余额%%，本次减少%%）', fdjbh,
                round(COALESCE(card.subtotal, 0), 2), round(-famount, 2);
        END IF;
    END IF;
    PERFORM vip_item_add(fdjbh, 0, famount, 0);
    RETURN (SELECT subtotal FROM vip WHERE corpno = 0 AND djbh = fdjbh);
END
$body$
