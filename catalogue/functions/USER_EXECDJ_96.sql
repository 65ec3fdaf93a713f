-- Posting of the 采购入库单 (type 96): the goods documents' rule.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
BEGIN
    RETURN user_post_goods(fcorpno, fdjbh, fdjlx, ffx, fuserid);
END
$body$
