-- The order lines a receipt (96, against purchase orders 89) or a delivery
-- (98, against sales orders 92) fulfils: CRKSL changes by ffx times the line
-- quantity, and an order is complete (P1 = 1) while every one of its lines
-- has CRKSL >= QUANTITY. A strictly executed order (METHOD2 "严格执行")
-- may not be fulfilled beyond what was ordered; the order lines' row locks
-- make two documents against one order count one after the other.
CREATE FUNCTION %s(fcorpno integer, fdjlx integer, fdjbh citext, ffx integer)
RETURNS void
LANGUAGE plpgsql AS $body$
DECLARE
    order_type integer := CASE fdjlx WHEN 96 THEN 89 ELSE 92 END;
    l record;
    over record;
    order_state integer;
    found_rows integer;
BEGIN
    FOR l IN SELECT link_ocorpno, link_odjlx, link_odjbh, link_oitemno, sum(COALESCE(quantity, 0)) AS quantity
               FROM bscitems
              WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh
                AND link_odjbh IS NOT NULL AND link_odjbh <> ''
              GROUP BY link_ocorpno, link_odjlx, link_odjbh, link_oitemno
              ORDER BY link_ocorpno, link_odjlx, link_odjbh, link_oitemno LOOP
        IF l.link_odjlx IS DISTINCT FROM order_type THEN
            RAISE EXCEPTION '对不起，单据“%%”引用的“%%”不是订单', fdjbh, l.link_odjbh;
        END IF;
        -- The order pickers list the login company's orders only.
        IF ffx = 1 AND l.link_ocorpno IS DISTINCT FROM fcorpno THEN
            RAISE EXCEPTION '对不起，订单“%%”是其他公司的单据，不能%%', l.link_odjbh,
                CASE WHEN fdjlx = 96 THEN '入库' ELSE '发货' END;
        END IF;
        -- Holds the order's state until this transaction ends.
        SELECT state INTO order_state FROM orders
         WHERE corpno = l.link_ocorpno AND djlx = order_type AND djbh = l.link_odjbh FOR SHARE;
        IF ffx = 1 AND order_state IS DISTINCT FROM 1 THEN
            RAISE EXCEPTION '对不起，订单“%%”不存在或还没有审核', l.link_odjbh;
        END IF;
        UPDATE orderitm SET crksl = crksl + ffx * l.quantity
         WHERE corpno = l.link_ocorpno AND djlx = order_type AND djbh = l.link_odjbh AND itemno = l.link_oitemno;
        GET DIAGNOSTICS found_rows = ROW_COUNT;
        IF found_rows = 0 AND ffx = 1 THEN
            RAISE EXCEPTION '对不起，订单“%%”没有第%%行', l.link_odjbh, l.link_oitemno;
        END IF;
        UPDATE orders o SET p1 = CASE WHEN EXISTS (SELECT 1 FROM orderitm i
                                                     WHERE i.corpno = o.corpno AND i.djlx = o.djlx AND i.djbh = o.djbh
                                                       AND i.crksl < COALESCE(i.quantity, 0)) THEN 0 ELSE 1 END
         WHERE o.corpno = l.link_ocorpno AND o.djlx = order_type AND o.djbh = l.link_odjbh;
    END LOOP;
    IF ffx = 1 THEN
        SELECT o.djbh, o.id, o.quantity, o.crksl INTO over
          FROM orderitm o
          JOIN orders h ON h.corpno = o.corpno AND h.djlx = o.djlx AND h.djbh = o.djbh
         WHERE h.method2 = '严格执行' AND o.crksl > COALESCE(o.quantity, 0)
           AND EXISTS (SELECT 1 FROM bscitems i
                        WHERE i.corpno = fcorpno AND i.djlx = fdjlx AND i.djbh = fdjbh
                          AND i.link_ocorpno = o.corpno AND i.link_odjlx = o.djlx AND i.link_odjbh = o.djbh
                          AND i.link_oitemno = o.itemno)
         ORDER BY o.djbh, o.itemno
         LIMIT 1;
        IF FOUND THEN
            RAISE EXCEPTION '对不起，订单“%%”是严格执行的，商品“%%”的%%数量%%超过了订货数量%%', over.djbh, over.id,
                CASE WHEN fdjlx = 96 THEN '入库' ELSE '发货' END, trim_scale(over.crksl),
                trim_scale(COALESCE(over.quantity, 0));
        END IF;
    END IF;
END
$body$
