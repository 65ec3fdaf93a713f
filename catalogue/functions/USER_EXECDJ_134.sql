-- Posting of the settlement or invoice of type 134.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
BEGIN
    RETURN user_post_settle(fcorpno, fdjbh, fdjlx, ffx, fuserid);
END
$body$
