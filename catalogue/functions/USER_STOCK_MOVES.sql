-- The one writer of stock movements: books the movements of document
-- fcorpno/fdjlx/fdjbh, one element of each array a movement: line fitemno,
-- company fstockcorp, store fstoreno, location fhw, goods fid, fqty pieces
-- (negative: out) worth famount, in the journal and in CURRENTS by the same
-- figures. The places are locked in key order before anything is valued;
-- flocked says the caller has already locked all of them so.
-- A NULL famount values the movement at the moving average of its place
-- (several lines of one place in array order, as if one after the other);
-- such a line of table flines gets the average as its CB, per piece, and
-- the journal keeps fcb, its CB before, for taking back. Negative stock is
-- refused as USER_STOCK_APPLY says. The journal is what taking back and the
-- recalculation work from, so every posting books through here.
CREATE FUNCTION %s(fcorpno integer, fdjlx integer, fdjbh citext, flines text, fitemno integer[],
                   fstockcorp integer[], fstoreno integer[], fhw integer[], fid citext[], fqty numeric[],
                   famount numeric[], fcb numeric[], flocked boolean DEFAULT false)
RETURNS void
LANGUAGE plpgsql AS $body$
DECLARE
    bad record;
    corps integer[];
    stores integer[];
    places integer[];
    goods citext[];
    pieces numeric[];
    amounts numeric[];
    costed integer[];
    costs numeric[];
BEGIN
    SELECT m.itemno, m.id INTO bad
      FROM unnest(fitemno, fstoreno, fid) AS m(itemno, store, id)
     WHERE m.id IS NULL OR m.id = '' OR m.store IS NULL OR m.store < 0
     ORDER BY (m.id IS NULL OR m.id = '') DESC, m.itemno
     LIMIT 1;
    IF FOUND THEN
        IF bad.id IS NULL OR bad.id = '' THEN
            RAISE EXCEPTION '对不起，单据“%%”的第%%行没有商品', fdjbh, COALESCE(bad.itemno, 0);
        END IF;
        RAISE EXCEPTION '对不起，单据“%%”没有指定库房', fdjbh;
    END IF;
    IF NOT flocked THEN
        PERFORM user_stock_lock(fstockcorp, fstoreno, fhw, fid);
    END IF;
    WITH m AS (
        SELECT p.*, sum(abs(p.qty)) OVER (PARTITION BY p.corp, p.store, p.hw, p.id ORDER BY p.n) AS upto
          FROM (SELECT q.n, COALESCE(q.itemno, 0) AS itemno, q.corp, q.store, COALESCE(q.hw, -1) AS hw, q.id,
                       COALESCE(q.qty, 0) AS qty, q.amount, q.cb
                  FROM unnest(fitemno, fstockcorp, fstoreno, fhw, fid, fqty, famount, fcb)
                       WITH ORDINALITY AS q(itemno, corp, store, hw, id, qty, amount, cb, n)) p),
    v AS (
        SELECT m.*,
               COALESCE(m.amount,
                        sign(m.qty) * (user_stock_cost(c.quantity, c.amount, m.upto, m.corp, m.id)
                                       - user_stock_cost(c.quantity, c.amount, m.upto - abs(m.qty), m.corp, m.id)))
                   AS value
          FROM m JOIN currents c ON c.corpno = m.corp AND c.storeno = m.store AND c.hw = m.hw AND c.id = m.id),
    j AS (
        INSERT INTO stock_journal (corpno, djlx, djbh, itemno, stock_corpno, storeno, hw, id, quantity, amount, cb)
        SELECT fcorpno, fdjlx, fdjbh, v.itemno, v.corp, v.store, v.hw, v.id, v.qty, v.value,
               CASE WHEN v.amount IS NULL AND v.qty <> 0 THEN COALESCE(v.cb, 0) END
          FROM v
         WHERE v.qty <> 0 OR v.value <> 0
        RETURNING itemno, stock_corpno, storeno, hw, id, quantity, amount, cb)
    SELECT array_agg(j.stock_corpno), array_agg(j.storeno), array_agg(j.hw), array_agg(j.id), array_agg(j.quantity),
           array_agg(j.amount), array_agg(j.itemno) FILTER (WHERE j.cb IS NOT NULL),
           array_agg(user_round(j.amount / j.quantity)) FILTER (WHERE j.cb IS NOT NULL)
      INTO corps, stores, places, goods, pieces, amounts, costed, costs
      FROM j;
    IF corps IS NOT NULL THEN
        PERFORM user_stock_apply(corps, stores, places, goods, pieces, amounts, false);
    END IF;
    -- From the rows just booked rather than a join back to the journal: the
    -- document's fresh rows have no statistics, and a join of them pairs
    -- every line with every row.
    IF flines IS NOT NULL AND costed IS NOT NULL THEN
        EXECUTE format('UPDATE %%I i SET cb = u.cb FROM unnest($4, $5) AS u(itemno, cb)'
                       ' WHERE i.corpno = $1 AND i.djlx = $2 AND i.djbh = $3 AND i.itemno = u.itemno', flines)
            USING fcorpno, fdjlx, fdjbh, costed, costs;
    END IF;
END
$body$
