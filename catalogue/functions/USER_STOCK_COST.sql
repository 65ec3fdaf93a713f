-- The value of fpieces pieces leaving company fstockcorp, store fstoreno,
-- location fhw at the moving average of that place now; all of the stock
-- leaves with all of its value. Without stock there is no average: the
-- purchase price of the goods stands in.
CREATE FUNCTION %s(fstockcorp integer, fstoreno integer, fhw integer, fid citext, fpieces numeric)
RETURNS numeric
LANGUAGE plpgsql AS $body$
DECLARE
    qty numeric;
    value numeric;
BEGIN
    SELECT quantity, amount INTO qty, value FROM currents
     WHERE corpno = fstockcorp AND storeno = fstoreno AND hw = COALESCE(fhw, -1) AND id = fid
       FOR UPDATE;
    IF qty IS NOT NULL AND qty > 0 THEN
        IF fpieces = qty THEN
            RETURN COALESCE(value, 0);
        END IF;
        RETURN round(COALESCE(value, 0) * fpieces / qty, 4);
    END IF;
    RETURN round(get_ydj(fstockcorp, 1, fid) * fpieces, 4);
END
$body$
