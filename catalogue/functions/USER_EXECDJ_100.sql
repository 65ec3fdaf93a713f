-- Posting of the goods request (type 100): its state only.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
BEGIN
    PERFORM user_dj_begin('sqdh_order', fcorpno, fdjbh, fdjlx, ffx, fuserid);
    RETURN 0;
END
$body$
