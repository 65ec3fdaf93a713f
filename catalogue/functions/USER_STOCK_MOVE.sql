-- One stock movement, booked by USER_STOCK_MOVES: fqty pieces (negative:
-- out) worth famount of goods fid at company fstockcorp, store fstoreno,
-- location fhw for line fitemno of document fcorpno/fdjlx/fdjbh.
CREATE FUNCTION %s(fcorpno integer, fdjlx integer, fdjbh citext, fitemno integer, fstockcorp integer,
                   fstoreno integer, fhw integer, fid citext, fqty numeric, famount numeric)
RETURNS void
LANGUAGE plpgsql AS $body$
BEGIN
    PERFORM user_stock_moves(fcorpno, fdjlx, fdjbh, NULL, ARRAY[fitemno], ARRAY[fstockcorp], ARRAY[fstoreno],
                             ARRAY[fhw], ARRAY[fid], ARRAY[fqty], ARRAY[COALESCE(famount, 0)], ARRAY[NULL::numeric]);
END
$body$
