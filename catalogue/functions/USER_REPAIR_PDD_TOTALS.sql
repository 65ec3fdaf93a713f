-- The database maintenance's repair of a stock-taking's header (type 123):
-- its totals become the sums of its lines' differences, posted or not, so
-- it runs as the owner. Answers how many headers changed.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    changed integer;
BEGIN
    UPDATE pdd_order SET
        subtotal = (SELECT sum(COALESCE(yk_amount, 0)) FROM pdd_item i
                     WHERE i.corpno = fcorpno AND i.djbh = fdjbh AND i.djlx = 123),
        quantity = (SELECT sum(COALESCE(yk_quantity, 0)) FROM pdd_item i
                     WHERE i.corpno = fcorpno AND i.djbh = fdjbh AND i.djlx = 123)
     WHERE corpno = fcorpno AND djbh = fdjbh AND djlx = 123;
    GET DIAGNOSTICS changed = ROW_COUNT;
    RETURN changed;
END
$body$
