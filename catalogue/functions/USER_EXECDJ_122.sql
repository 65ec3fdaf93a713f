-- Posting of the transfer of type 122.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
BEGIN
    RETURN user_post_transfer(fcorpno, fdjbh, fdjlx, ffx, fuserid);
END
$body$
