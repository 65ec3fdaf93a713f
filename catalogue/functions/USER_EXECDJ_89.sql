-- Posting of the 采购订单 (type 89).
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
BEGIN
    RETURN user_post_order(fcorpno, fdjbh, fdjlx, ffx, fuserid);
END
$body$
