-- Orders (purchase 89, sales 92) only change their state. One with a line
-- priced below 0 is not posted. Taking one back is refused while receipts or
-- deliveries lie on its lines; a purchase order taken back has no auditor
-- left.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
DECLARE
    negative citext;
BEGIN
    PERFORM user_dj_begin('orders', fcorpno, fdjbh, fdjlx, ffx, fuserid, fdjlx = 89);
    IF ffx = 1 THEN
        SELECT id INTO negative FROM orderitm
         WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh AND price < 0
         ORDER BY itemno LIMIT 1;
        IF FOUND THEN
            RAISE EXCEPTION '对不起，订单“%%”的商品“%%”单价小于0，不能审核', fdjbh, negative;
        END IF;
    END IF;
    IF ffx = -1 AND EXISTS (SELECT 1 FROM orderitm
                             WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh AND crksl <> 0) THEN
        RAISE EXCEPTION '对不起，订单“%%”已经有%%，不能反审核', fdjbh,
            CASE WHEN fdjlx = 89 THEN '入库' ELSE '发货' END;
    END IF;
    RETURN 0;
END
$body$
