-- Posting of the goods documents in BSCARGO/BSCITEMS: receipts 96 and 121
-- come in at the line amount, sales returns 99 at the line's cost CB per
-- piece (the average when it has none); purchase returns 97, deliveries 98
-- and issues 120 leave at the moving average, which becomes the line's CB.
-- CBJE is what the journal booked. Then the partner's balances, moved by
-- SUBTOTAL, which must therefore be the sum of the lines, and the order
-- lines the document delivers against.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
DECLARE
    h bscargo%%ROWTYPE;
    incoming boolean := fdjlx IN (96, 99, 121);
    total numeric;
    lines_total numeric;
    other citext;
BEGIN
    IF fdjlx NOT IN (96, 97, 98, 99, 120, 121) THEN
        RAISE EXCEPTION '对不起，单据类型“%%”不是进货、批发或出入库单据', fdjlx;
    END IF;
    PERFORM user_dj_begin('bscargo', fcorpno, fdjbh, fdjlx, ffx, fuserid);
    SELECT * INTO h FROM bscargo WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
    total := COALESCE(h.subtotal, 0);

    IF ffx = -1 THEN
        IF h.sfkje <> 0 OR h.skfpje <> 0 THEN
            SELECT o.djbh INTO other FROM sfk_item i
              JOIN sfk_order o ON o.corpno = i.corpno AND o.djlx = i.djlx AND o.djbh = i.djbh
             WHERE i.link_ocorpno = fcorpno AND i.link_odjlx = fdjlx AND i.link_odjbh = fdjbh AND o.state = 1
             ORDER BY o.djbh LIMIT 1;
            IF other IS NULL THEN
                SELECT o.djbh INTO other FROM skfp_item i
                  JOIN skfp_order o ON o.corpno = i.corpno AND o.djlx = i.djlx AND o.djbh = i.djbh
                 WHERE i.link_ocorpno = fcorpno AND i.link_odjlx = fdjlx AND i.link_odjbh = fdjbh AND o.state = 1
                 ORDER BY o.djbh LIMIT 1;
            END IF;
            RAISE EXCEPTION '对不起，单据“%%”已经被单据“%%”结算或开票，不能反审核', fdjbh, COALESCE(other, '');
        END IF;
        PERFORM user_stock_undo(fcorpno, fdjlx, fdjbh, 'bscitems');
    ELSE
        IF fdjlx IN (96, 97, 98, 99) THEN
            SELECT COALESCE(sum(COALESCE(amount, 0)), 0) INTO lines_total
              FROM bscitems WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
            IF lines_total <> total THEN
                RAISE EXCEPTION '对不起，单据“%%”的明细金额合计%%和单据金额%%不相等', fdjbh, trim_scale(lines_total),
                    trim_scale(total);
            END IF;
        END IF;
        PERFORM user_stock_moves(fcorpno, fdjlx, fdjbh, 'bscitems', array_agg(l.itemno), array_agg(fcorpno),
                                 array_agg(h.storeno), array_agg(l.hw), array_agg(l.id),
                                 array_agg(CASE WHEN incoming THEN l.pieces ELSE -l.pieces END),
                                 array_agg(CASE WHEN fdjlx IN (96, 121) THEN l.amount
                                                WHEN fdjlx = 99 AND l.cb <> 0 THEN user_round(l.cb * l.pieces) END),
                                 array_agg(l.cb))
          FROM (SELECT itemno, COALESCE(hw, -1) AS hw, id, COALESCE(amount, 0) AS amount, COALESCE(cb, 0) AS cb,
                       COALESCE(quantity, 0) * GREATEST(COALESCE(unit_tax, 1), 1) AS pieces
                  FROM bscitems
                 WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh
                 ORDER BY itemno) l;
        IF fdjlx IN (97, 98, 99, 120) THEN
            UPDATE bscargo
               SET cbje = (SELECT COALESCE(sum(CASE WHEN incoming THEN amount ELSE -amount END), 0) FROM stock_journal
                            WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh)
             WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
        END IF;
    END IF;

    CASE fdjlx
        WHEN 96 THEN PERFORM user_partner_move(true, fcorpno, h.custno, ffx * total, 0, 0, ffx * total);
        WHEN 97 THEN PERFORM user_partner_move(true, fcorpno, h.custno, -ffx * total, 0, 0, -ffx * total);
        WHEN 98 THEN PERFORM user_partner_move(false, fcorpno, h.custno, ffx * total, 0, 0, ffx * total);
        WHEN 99 THEN PERFORM user_partner_move(false, fcorpno, h.custno, -ffx * total, 0, 0, -ffx * total);
        ELSE NULL;
    END CASE;
    IF fdjlx IN (96, 98) THEN
        PERFORM user_order_deliver(fcorpno, fdjlx, fdjbh, ffx);
    END IF;
    RETURN 0;
END
$body$
