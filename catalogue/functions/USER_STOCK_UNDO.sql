-- Takes back every stock movement of document fcorpno/fdjlx/fdjbh: exactly
-- the figures it booked, never a new valuation at today's cost, with the
-- places locked in key order as posting locks them. Refused as
-- USER_STOCK_APPLY says for taking back. The lines of table flines get back
-- the CB they had before posting set it.
CREATE FUNCTION %s(fcorpno integer, fdjlx integer, fdjbh citext, flines text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql AS $body$
DECLARE
    corps integer[];
    stores integer[];
    places integer[];
    goods citext[];
    pieces numeric[];
    amounts numeric[];
    costed integer[];
    costs numeric[];
BEGIN
    SELECT array_agg(stock_corpno), array_agg(storeno), array_agg(hw), array_agg(id), array_agg(-quantity),
           array_agg(-amount), array_agg(itemno) FILTER (WHERE cb IS NOT NULL),
           array_agg(cb) FILTER (WHERE cb IS NOT NULL)
      INTO corps, stores, places, goods, pieces, amounts, costed, costs
      FROM stock_journal
     WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
    IF corps IS NULL THEN
        RETURN;
    END IF;
    PERFORM user_stock_lock(corps, stores, places, goods);
    PERFORM user_stock_apply(corps, stores, places, goods, pieces, amounts, true);
    -- From the rows read above: see USER_STOCK_MOVES.
    IF flines IS NOT NULL AND costed IS NOT NULL THEN
        EXECUTE format('UPDATE %%I i SET cb = u.cb FROM unnest($4, $5) AS u(itemno, cb)'
                       ' WHERE i.corpno = $1 AND i.djlx = $2 AND i.djbh = $3 AND i.itemno = u.itemno', flines)
            USING fcorpno, fdjlx, fdjbh, costed, costs;
    END IF;
    DELETE FROM stock_journal WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
END
$body$
