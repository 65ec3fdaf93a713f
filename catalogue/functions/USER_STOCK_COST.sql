-- The value of fpieces pieces taken at the moving average of a place that
-- holds fqty pieces worth famount: all of the stock takes all of its value.
-- Without stock there is no average: the purchase price of goods fid at
-- company fstockcorp stands in. An SQL function, inlined into the
-- statements that value a document's lines at once.
CREATE FUNCTION %s(fqty numeric, famount numeric, fpieces numeric, fstockcorp integer, fid citext)
RETURNS numeric
LANGUAGE sql STABLE AS $body$
    SELECT CASE WHEN fqty > 0 THEN CASE WHEN fpieces = fqty THEN COALESCE(famount, 0)
                                        ELSE user_round(COALESCE(famount, 0) * fpieces / fqty) END
                ELSE user_round(get_ydj(fstockcorp, 1, fid) * fpieces) END
$body$
