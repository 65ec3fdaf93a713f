-- What a posted goods line cost, as its posting booked it in the journal:
-- positive for goods that left, negative for goods taken back (a sales
-- return, a retail line of a negative quantity). The journal values each
-- movement exactly, while CB is that value per piece rounded to four
-- places, so CB x pieces can be a little off the document's CBJE. A line
-- without journal rows (not posted, nothing moved) costs fother.
CREATE FUNCTION %s(fcorpno integer, fdjlx integer, fdjbh citext, fitemno integer, fother numeric)
RETURNS numeric
LANGUAGE sql STABLE AS $body$
    SELECT COALESCE((SELECT CASE WHEN fdjlx IN (96, 99, 121) THEN 1 ELSE -1 END * sum(j.amount)
                       FROM stock_journal j
                      WHERE j.corpno = fcorpno AND j.djlx = fdjlx AND j.djbh = fdjbh AND j.itemno = fitemno
                     HAVING count(*) > 0), fother)
$body$
