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
BEGIN
    SELECT array_agg(stock_corpno), array_agg(storeno), array_agg(hw), array_agg(id), array_agg(-quantity),
           array_agg(-amount)
      INTO corps, stores, places, goods, pieces, amounts
      FROM stock_journal
     WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
    IF corps IS NULL THEN
        RETURN;
    END IF;
    PERFORM user_stock_lock(corps, stores, places, goods);
    PERFORM user_stock_apply(corps, stores, places, goods, pieces, amounts, true);
    IF flines IS NOT NULL THEN
        EXECUTE format('UPDATE %%I i SET cb = j.cb FROM stock_journal j'
                       ' WHERE j.corpno = $1 AND j.djlx = $2 AND j.djbh = $3 AND j.cb IS NOT NULL'
                       '   AND i.corpno = $1 AND i.djlx = $2 AND i.djbh = $3 AND i.itemno = j.itemno', flines)
            USING fcorpno, fdjlx, fdjbh;
    END IF;
    DELETE FROM stock_journal WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
END
$body$
