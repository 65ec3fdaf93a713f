-- Advances in SFK_ORDER: paid to a supplier (112, YUFYE) or received from a
-- customer (113, YUSYE). Taking one back is refused once the advance has
-- been used so far that the balance would go below zero.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
DECLARE
    partner integer;
    total numeric;
BEGIN
    IF fdjlx NOT IN (112, 113) THEN
        RAISE EXCEPTION '对不起，单据类型“%%”不是预付款或预收款单据', fdjlx;
    END IF;
    PERFORM user_dj_begin('sfk_order', fcorpno, fdjbh, fdjlx, ffx, fuserid);
    SELECT custno, COALESCE(subtotal, 0) INTO partner, total
      FROM sfk_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
    IF ffx = 1 AND total <= 0 THEN
        RAISE EXCEPTION '对不起，单据“%%”的金额必须大于0', fdjbh;
    END IF;
    PERFORM user_partner_move(fdjlx = 112, fcorpno, partner, 0, ffx * total, 0, 0);
    RETURN 0;
END
$body$
