-- Documents of type 172 are never posted.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION '对不起，实盘单随盘点单记账，不能单独审核';
END
$body$
