-- Rebuilds the stock figures of one store of a company from the stock
-- journal; 0 when done.
CREATE FUNCTION %s(fcorpno integer, fstoreno integer)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER AS $body$
BEGIN
    IF fcorpno IS NULL OR fstoreno IS NULL THEN
        RAISE EXCEPTION '对不起，没有指定公司和库房';
    END IF;
    -- The maintenance, or the stock-taking window of the login company
    -- putting its store right before a count.
    IF NOT qov_app_right(284, -1) AND NOT (qov_app_right(123, -1) AND qov_app_company(fcorpno)) THEN
        RAISE EXCEPTION '对不起，您没有数据库维护的权限' USING ERRCODE = 'QP002';
    END IF;
    PERFORM user_recalc_stock(fcorpno, fstoreno);
    RETURN 0;
END
$body$
