-- The member-card part of posting a retail bill (freverse false) and of
-- taking it back (true), called by the bill's posting after the header was
-- locked and its state set. The bill carries the card (VIPNO), what the
-- card paid (VIP_XFJE: stored value and points money together, written
-- only when stored value was used), the points money redeemed (VIP_JFJE)
-- and the whole bill (SUBTOTAL, which must be the sum of the line amounts).
-- What the card pays never exceeds the bill, a bill of returns is not paid
-- by the card, and a card the checkout refuses (expired, voided) is refused
-- here too.
-- Points are earned on the whole bill by the type's rule, never below zero,
-- a return takes back what a sale of its goods earns, and the points the
-- redeemed money stands for are taken off in the same ledger row; the bill's
-- VIP_JF is what the ledger booked, so bill, ledger and card agree. A return
-- takes its points back also when the customer has spent them meanwhile:
-- the card then holds negative points, shown as such, and offers no points
-- money until they are earned back, so nobody keeps points for goods given
-- back. The card's spend so far (YAJIN) moves by the bill, down for a
-- return; taking back removes the bill's row and moves YAJIN back, so the
-- card is exactly as before.
-- Bill numbers repeat across companies and the ledger links a bill by its
-- number: the bill meant is the one whose state the posting has just set
-- and whose card has (when taking back) or has not (when posting) its row.
CREATE FUNCTION %s(fdjbh text, freverse boolean)
RETURNS integer
LANGUAGE plpgsql AS $body$
DECLARE
    bill lsd_order%%ROWTYPE;
    bills integer;
    card vip%%ROWTYPE;
    t vip_type%%ROWTYPE;
    spend numeric;
    total numeric;
    points_money numeric;
    earned numeric := 0;
    redeemed numeric := 0;
    booked numeric;
    lines_total numeric;
    bill_no citext := fdjbh;
    bill_corp integer;
BEGIN
    SELECT count(*), min(o.corpno) INTO bills, bill_corp FROM lsd_order o
     WHERE o.djlx = 125 AND o.djbh = bill_no AND o.state = CASE WHEN freverse THEN 0 ELSE 1 END
       AND COALESCE(btrim(o.vipno), '') <> ''
       AND EXISTS (SELECT 1 FROM vip_item i WHERE i.corpno = 0 AND i.djbh = o.vipno AND i.type = 1
                      AND i.link_djbh = bill_no) = freverse;
    IF bills = 0 THEN
        RETURN 0;
    ELSIF bills > 1 THEN
        RAISE EXCEPTION '对不起，几个公司的零售单“%%”用了同一张会员卡，不能分辨', bill_no;
    END IF;
    SELECT * INTO bill FROM lsd_order WHERE corpno = bill_corp AND djlx = 125 AND djbh = bill_no;
    PERFORM vip_lock(bill.vipno);
    SELECT * INTO card FROM vip WHERE corpno = 0 AND djbh = bill.vipno;
    total := COALESCE(bill.subtotal, 0);

    IF freverse THEN
        DELETE FROM vip_item WHERE corpno = 0 AND djbh = bill.vipno AND type = 1 AND link_djbh = bill_no;
        UPDATE vip SET yajin = COALESCE(yajin, 0) - total WHERE corpno = 0 AND djbh = bill.vipno;
        PERFORM vip_recalc(bill.vipno);
        RETURN 0;
    END IF;

    IF card.djbh IS NULL THEN
        RAISE EXCEPTION '对不起，会员卡“%%”不存在', bill.vipno;
    END IF;
    -- What the card pays and earns goes by the bill's amount: it must be
    -- what the lines come to, as the till saves it.
    SELECT COALESCE(sum(COALESCE(amount, 0)), 0) INTO lines_total
      FROM lsd_item WHERE corpno = bill_corp AND djlx = 125 AND djbh = bill_no;
    IF lines_total <> total THEN
        RAISE EXCEPTION '对不起，单据“%%”的明细金额合计%%和单据金额%%不相等', bill_no, trim_scale(lines_total),
            trim_scale(total);
    END IF;
    IF card.state = 2 THEN
        RAISE EXCEPTION '对不起，您的会员卡已经作废';
    END IF;
    IF card.end_date IS NOT NULL AND card.end_date < LOCALTIMESTAMP THEN
        RAISE EXCEPTION '对不起，您的会员卡已经过期';
    END IF;
    SELECT * INTO t FROM vip_type WHERE corpno = 0 AND type_no = card.vip_type;
    IF NOT FOUND THEN
        RAISE EXCEPTION '对不起，会员卡“%%”的类别不存在', bill.vipno;
    END IF;
    points_money := GREATEST(COALESCE(bill.vip_jfje, 0), 0);
    spend := GREATEST(COALESCE(bill.vip_xfje, 0) - points_money, 0);
    -- Compared at the two places the checkout shows.
    IF spend + points_money > GREATEST(round(total, 2), 0) THEN
        RAISE EXCEPTION '对不起，零售单“%%”的会员卡付款%%超过了单据金额%%', bill_no,
            round(spend + points_money, 2), round(GREATEST(total, 0), 2);
    END IF;
    -- Balances as the ledger has them, under the card's lock.
    PERFORM vip_recalc(bill.vipno);
    SELECT * INTO card FROM vip WHERE corpno = 0 AND djbh = bill.vipno;

    IF spend > 0 THEN
        IF t.type_att IS DISTINCT FROM 1 THEN
            RAISE EXCEPTION '对不起，会员卡“%%”不是储值卡，不能用卡内金额付款', bill.vipno;
        END IF;
        IF spend > card.subtotal THEN
            RAISE EXCEPTION '对不起，会员卡“%%”内金额不足（余额%%，本单%%）', bill.vipno, card.subtotal, spend;
        END IF;
    END IF;

    IF t.jf = 1 THEN
        -- A return takes back what a sale of its goods earns.
        earned := sign(total) * GREATEST(COALESCE(vip_rule(abs(total), t.jf_2, t.jf_3), 0), 0);
        IF points_money > 0 THEN
            -- Money is points combined by JF_5 with JF_6; the points are found
            -- by undoing that.
            redeemed := CASE t.jf_5
                            WHEN 0 THEN points_money - t.jf_6
                            WHEN 1 THEN points_money + t.jf_6
                            WHEN 2 THEN CASE WHEN t.jf_6 = 0 THEN NULL ELSE points_money / t.jf_6 END
                            WHEN 3 THEN points_money * t.jf_6
                        END;
            IF redeemed IS NULL THEN
                RAISE EXCEPTION '对不起，会员卡类别“%%”的积分兑换规则不正确', t.type_name;
            END IF;
            redeemed := GREATEST(redeemed, 0);
            IF redeemed > card.hyjf THEN
                RAISE EXCEPTION '对不起，会员卡“%%”内积分不足（积分%%，本单需要%%）', bill.vipno, card.hyjf,
                    user_round(redeemed);
            END IF;
        END IF;
    ELSIF points_money > 0 THEN
        RAISE EXCEPTION '对不起，会员卡“%%”的类别不支持积分', bill.vipno;
    END IF;

    booked := user_round(earned - redeemed);
    IF bill.vip_jf IS DISTINCT FROM booked THEN
        UPDATE lsd_order SET vip_jf = booked WHERE corpno = bill_corp AND djlx = 125 AND djbh = bill_no;
    END IF;
    PERFORM vip_item_add(bill.vipno, 1, spend, booked, bill_no);
    UPDATE vip SET yajin = COALESCE(yajin, 0) + total WHERE corpno = 0 AND djbh = bill.vipno;
    RETURN 0;
END
$body$
