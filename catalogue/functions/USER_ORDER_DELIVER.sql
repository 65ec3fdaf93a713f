-- The order lines a receipt (96, against purchase orders 89) or a delivery
-- (98, against sales orders 92) fulfils: CRKSL changes by ffx times the line
-- quantity, and an order is complete (P1 = 1) while every one of its lines
-- has CRKSL >= QUANTITY.
CREATE FUNCTION %s(fcorpno integer, fdjlx integer, fdjbh citext, ffx integer)
RETURNS void
LANGUAGE plpgsql AS $body$
DECLARE
    order_type integer := CASE fdjlx WHEN 96 THEN 89 ELSE 92 END;
    l record;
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
END
$body$
