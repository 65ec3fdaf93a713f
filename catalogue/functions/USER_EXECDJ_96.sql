-- Posting of the 采购入库单 (type 96): the goods documents' rule. A receipt
-- may not take in more of a strictly executed order's line than was
-- ordered; the order lines' row locks taken by the posting make two
-- receipts of one order count one after the other.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
DECLARE
    over record;
BEGIN
    PERFORM user_post_goods(fcorpno, fdjbh, fdjlx, ffx, fuserid);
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
            RAISE EXCEPTION '对不起，订单“%%”是严格执行的，商品“%%”的入库数量%%超过了订货数量%%', over.djbh, over.id,
                trim_scale(over.crksl), trim_scale(COALESCE(over.quantity, 0));
        END IF;
    END IF;
    RETURN 0;
END
$body$
