-- Moves famount of stored value from card fsrc to card fdst: both ledger
-- rows and both balances in the caller's one transaction. The two cards
-- are locked in the order of their numbers, so two transfers in opposite
-- directions wait for each other instead of deadlocking. Returns the
-- target's new balance.
CREATE FUNCTION %s(fsrc citext, fdst citext, famount numeric)
RETURNS numeric
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    src vip%%ROWTYPE;
    dst vip%%ROWTYPE;
BEGIN
    -- The till's card transfer right.
    IF NOT qov_app_right(125, 14) THEN
        RAISE EXCEPTION '对不起，您没有会员卡转帐的权限' USING ERRCODE = 'QP002';
    END IF;
    IF fsrc = fdst THEN
        RAISE EXCEPTION '对不起，转出卡和转入卡不能是同一张卡';
    END IF;
    IF famount IS NULL OR famount <= 0 THEN
        RAISE EXCEPTION '您输入的转帐金额不能小于等于0';
    END IF;
    IF fsrc < fdst THEN
        PERFORM vip_lock(fsrc, '转出');
        PERFORM vip_lock(fdst, '转入');
    ELSE
        PERFORM vip_lock(fdst, '转入');
        PERFORM vip_lock(fsrc, '转出');
    END IF;
    SELECT * INTO src FROM vip WHERE corpno = 0 AND djbh = fsrc;
    SELECT * INTO dst FROM vip WHERE corpno = 0 AND djbh = fdst;
    IF vip_type_att(src.vip_type) IS DISTINCT FROM 1 THEN
        RAISE EXCEPTION '您输入的转出卡不是储值类型的';
    END IF;
    IF vip_type_att(dst.vip_type) IS DISTINCT FROM 1 THEN
        RAISE EXCEPTION '您当前这张会员卡不是储值类型，不能支持转帐功能';
    END IF;
    -- The balance as the ledger has it now, not as a client last read it.
    PERFORM vip_recalc(fsrc);
    IF famount > (SELECT subtotal FROM vip WHERE corpno = 0 AND djbh = fsrc) THEN
        RAISE EXCEPTION '您输入的转帐金额不能大于转出卡上的金额';
    END IF;
    PERFORM vip_item_add(fsrc, -2, -famount, 0, fdst);
    PERFORM vip_item_add(fdst, -2, famount, 0, fsrc);
    RETURN (SELECT subtotal FROM vip WHERE corpno = 0 AND djbh = fdst);
END
$body$
