-- Posting of the goods documents in BSCARGO/BSCITEMS: receipts 96 and 121
-- come in at the line amount, sales returns 99 at the line's cost CB (the
-- average when it has none); purchase returns 97, deliveries 98 and issues
-- 120 leave at the moving average, which becomes the line's CB. Then the
-- partner's balances and the order lines the document delivers against.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
DECLARE
    h bscargo%%ROWTYPE;
    l record;
    pieces numeric;
    value numeric;
    incoming boolean := fdjlx IN (96, 99, 121);
    total numeric;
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
        PERFORM user_stock_undo(fcorpno, fdjlx, fdjbh);
    ELSE
        -- Goods in key order: two postings of the same goods wait for each
        -- other instead of deadlocking.
        FOR l IN SELECT * FROM bscitems
                  WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh
                  ORDER BY id, hw, itemno LOOP
            pieces := COALESCE(l.quantity, 0) * GREATEST(COALESCE(l.unit_tax, 1), 1);
            IF fdjlx IN (96, 121) THEN
                value := COALESCE(l.amount, 0);
            ELSIF fdjlx = 99 AND COALESCE(l.cb, 0) <> 0 THEN
                value := round(l.cb * COALESCE(l.quantity, 0), 4);
            ELSE
                value := user_stock_cost(fcorpno, h.storeno, l.hw, l.id, pieces);
                UPDATE bscitems SET cb = CASE WHEN COALESCE(quantity, 0) = 0 THEN 0 ELSE round(value / quantity, 4) END
                 WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh AND itemno = l.itemno;
            END IF;
            PERFORM user_stock_move(fcorpno, fdjlx, fdjbh, l.itemno, fcorpno, h.storeno, l.hw, l.id,
                                    CASE WHEN incoming THEN pieces ELSE -pieces END,
                                    CASE WHEN incoming THEN value ELSE -value END);
        END LOOP;
        IF fdjlx IN (97, 98, 99, 120) THEN
            UPDATE bscargo SET cbje = (SELECT COALESCE(sum(round(COALESCE(i.quantity, 0) * COALESCE(i.cb, 0), 4)), 0)
                                         FROM bscitems i
                                        WHERE i.corpno = fcorpno AND i.djlx = fdjlx AND i.djbh = fdjbh)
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
