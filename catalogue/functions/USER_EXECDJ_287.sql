-- Documents of type 287 are never posted.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION '对不起，销售日报只作记录，不需要审核';
END
$body$
