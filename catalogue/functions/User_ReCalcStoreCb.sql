-- Rebuilds the stock figures of one store of a company from the stock
-- journal; 0 when done.
CREATE FUNCTION %s(fcorpno integer, fstoreno integer)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER AS $body$
BEGIN
    IF fcorpno IS NULL OR fstoreno IS NULL THEN
        RAISE EXCEPTION '对不起，没有指定公司和库房';
    END IF;
    PERFORM user_recalc_stock(fcorpno, fstoreno);
    RETURN 0;
END
$body$
