-- Takes back every stock movement of document fcorpno/fdjlx/fdjbh: exactly
-- the figures it booked, never a new valuation at today's cost. Refused when
-- that leaves negative stock where the company does not allow it.
CREATE FUNCTION %s(fcorpno integer, fdjlx integer, fdjbh citext)
RETURNS void
LANGUAGE plpgsql AS $body$
DECLARE
    j record;
BEGIN
    -- Locks in key order, as posting does, so two sessions wait instead of
    -- deadlocking.
    FOR j IN SELECT stock_corpno, storeno, hw, id, sum(quantity) AS quantity, sum(amount) AS amount
               FROM stock_journal
              WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh
              GROUP BY stock_corpno, storeno, hw, id
              ORDER BY stock_corpno, storeno, hw, id LOOP
        PERFORM user_stock_apply(j.stock_corpno, j.storeno, j.hw, j.id, -j.quantity, -j.amount, '反审核');
    END LOOP;
    DELETE FROM stock_journal WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
END
$body$
