-- Documents of type 126 are never posted.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION '对不起，会员卡不是记账单据，不需要审核';
END
$body$
