-- Posting of the advance of type 112.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
BEGIN
    RETURN user_post_advance(fcorpno, fdjbh, fdjlx, ffx, fuserid);
END
$body$
