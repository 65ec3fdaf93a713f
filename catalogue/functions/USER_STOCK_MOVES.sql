-- The writer of stock movements: books the movements of document
-- fcorpno/fdjlx/fdjbh, one element of each array a movement: line fitemno,
-- company fstockcorp, store fstoreno, location fhw, goods fid, fqty pieces
-- (negative: out) worth famount, in the journal and in CURRENTS by the same
-- figures. The places are locked in key order before anything is valued;
-- flocked says the caller has already locked all of them so.
-- A NULL famount values the movement at the moving average of its place
-- (several lines of one place in array order, as if one after the other);
-- such a line of table flines gets the average as its CB, per piece, and
-- the journal keeps fcb, its CB before, for taking back. Negative stock is
-- refused as USER_STOCK_APPLY refuses it. The journal is what taking back
-- and the recalculation work from, so every posting books through here,
-- but for the stock-taking's counted places, which USER_PDD_BOOK books as
-- this would (a test holds the two alike).
-- With fto_store a movement is a transfer: it also brings what it moved,
-- with the opposite sign and at the value it left with, into company
-- fto_corp, store fto_store, location fto_hw of the same position. A
-- transfer's two sides never share a place, so both book at once.
CREATE FUNCTION %s(fcorpno integer, fdjlx integer, fdjbh citext, flines text, fitemno integer[],
                   fstockcorp integer[], fstoreno integer[], fhw integer[], fid citext[], fqty numeric[],
                   famount numeric[], fcb numeric[], flocked boolean DEFAULT false, fto_corp integer[] DEFAULT NULL,
                   fto_store integer[] DEFAULT NULL, fto_hw integer[] DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql AS $body$
DECLARE
    bad record;
    costed integer[];
    costs numeric[];
    short_corp integer;
    short_store integer;
    short_hw integer;
    short_id citext;
    short_qty numeric;
BEGIN
    SELECT m.itemno, m.id INTO bad
      FROM unnest(fitemno, fstoreno, fid, fto_store) AS m(itemno, store, id, to_store)
     WHERE m.id IS NULL OR m.id = '' OR m.store IS NULL OR m.store < 0
        OR (fto_store IS NOT NULL AND (m.to_store IS NULL OR m.to_store < 0))
     ORDER BY (m.id IS NULL OR m.id = '') DESC, m.itemno
     LIMIT 1;
    IF FOUND THEN
        IF bad.id IS NULL OR bad.id = '' THEN
            RAISE EXCEPTION '对不起，单据“%%”的第%%行没有商品', fdjbh, COALESCE(bad.itemno, 0);
        END IF;
        RAISE EXCEPTION '对不起，单据“%%”没有指定库房', fdjbh;
    END IF;
    IF NOT flocked THEN
        PERFORM user_stock_lock(fstockcorp || fto_corp, fstoreno || fto_store, fhw || fto_hw,
                                CASE WHEN fto_store IS NULL THEN fid ELSE fid || fid END);
    END IF;
    WITH m AS (
        -- Places by their lower-cased bytes: see USER_STOCK_LOCK.
        SELECT p.*, sum(abs(p.qty)) OVER (PARTITION BY p.corp, p.store, p.hw, p.gid ORDER BY p.n) AS upto
          FROM (SELECT q.n, COALESCE(q.itemno, 0) AS itemno, q.corp, q.store, COALESCE(q.hw, -1) AS hw, q.id,
                       lower(q.id::text) COLLATE "C" AS gid, COALESCE(q.qty, 0) AS qty, q.amount, q.cb
                  FROM unnest(fitemno, fstockcorp, fstoreno, fhw, fid, fqty, famount, fcb)
                       WITH ORDINALITY AS q(itemno, corp, store, hw, id, qty, amount, cb, n)) p),
    v AS (
        SELECT m.*,
               -- The first movement of a place starts from nothing taken,
               -- which is worth nothing.
               COALESCE(m.amount,
                        sign(m.qty) * (user_stock_cost(c.quantity, c.amount, m.upto, m.corp, m.id)
                                       - CASE WHEN m.upto = abs(m.qty) THEN 0
                                              ELSE user_stock_cost(c.quantity, c.amount, m.upto - abs(m.qty), m.corp,
                                                                   m.id) END))
                   AS value, c.tid
          FROM m
               -- A look-up by the key for each movement, whatever the estimates:
               -- a join may hash every place of the company instead, and
               -- case-blind goods codes hash slowly.
               CROSS JOIN LATERAL (SELECT c.ctid AS tid, c.quantity, c.amount FROM currents c
                                    WHERE c.corpno = m.corp AND c.storeno = m.store AND c.hw = m.hw AND c.id = m.id
                                    LIMIT 1) c),
    b AS (
        SELECT v.itemno, v.corp, v.store, v.hw, v.id, v.qty, v.value,
               CASE WHEN v.amount IS NULL AND v.qty <> 0 THEN COALESCE(v.cb, 0) END AS cb, v.tid
          FROM v
        UNION ALL
        SELECT v.itemno, t.corp, t.store, COALESCE(t.hw, -1), v.id, -v.qty, -v.value, NULL, NULL
          FROM v JOIN unnest(fto_corp, fto_store, fto_hw) WITH ORDINALITY AS t(corp, store, hw, n) ON t.n = v.n),
    k AS (
        -- The rows as the journal keeps them (its columns' scale), with
        -- where their places lie.
        SELECT b.itemno, b.corp, b.store, b.hw, b.id, b.qty::numeric(18, 4) AS qty,
               b.value::numeric(18, 4) AS value, b.cb::numeric(18, 4) AS cb, b.tid
          FROM b
         WHERE b.qty <> 0 OR b.value <> 0),
    j AS (
        INSERT INTO stock_journal (corpno, djlx, djbh, itemno, stock_corpno, storeno, hw, id, quantity, amount, cb)
        SELECT fcorpno, fdjlx, fdjbh, k.itemno, k.corp, k.store, k.hw, k.id, k.qty, k.value, k.cb
          FROM k),
    d AS (
        SELECT k.corp, k.store, k.hw, k.id, sum(k.qty) AS qty, sum(COALESCE(k.value, 0)) AS amount,
               max(k.tid) AS tid
          FROM k
         GROUP BY 1, 2, 3, 4),
    u AS (
        -- The stock moved here as USER_STOCK_APPLY moves it, in the same
        -- statement: the places were found above under their locks, so
        -- they are updated where they lie (a transfer's targets by key).
        UPDATE currents c SET quantity = COALESCE(c.quantity, 0) + d.qty, amount = COALESCE(c.amount, 0) + d.amount
          FROM d CROSS JOIN LATERAL (SELECT COALESCE(d.tid, (SELECT x.ctid FROM currents x
                                                         WHERE x.corpno = d.corp AND x.storeno = d.store
                                                           AND x.hw = d.hw AND x.id = d.id
                                                         LIMIT 1)) AS tid
                                      LIMIT 1) t
         WHERE c.ctid = t.tid
        RETURNING c.corpno, c.storeno, c.hw, c.id, c.quantity, d.qty AS moved_qty)
    SELECT c.costed, c.costs, s.corpno, s.storeno, s.hw, s.id, s.quantity
      INTO costed, costs, short_corp, short_store, short_hw, short_id, short_qty
      FROM (SELECT array_agg(k.itemno) FILTER (WHERE k.cb IS NOT NULL) AS costed,
                   array_agg(user_round(k.value / k.qty)) FILTER (WHERE k.cb IS NOT NULL) AS costs
              FROM k) c
           LEFT JOIN LATERAL (SELECT u.corpno, u.storeno, u.hw, u.id, u.quantity
                                FROM u LEFT JOIN corp p ON p.corpno = u.corpno
                               WHERE u.moved_qty < 0 AND u.quantity < 0 AND COALESCE(p.fkc, 0) <> 1
                               ORDER BY u.corpno, u.storeno, u.hw, u.id
                               LIMIT 1) s ON true;
    IF short_id IS NOT NULL THEN
        PERFORM user_stock_refuse(short_corp, short_store, short_hw, short_id, short_qty, NULL, true, false);
    END IF;
    -- From the rows just booked rather than a join back to the journal: the
    -- document's fresh rows have no statistics, and a join of them pairs
    -- every line with every row.
    -- The line tables of the postings by name, so that their statements keep
    -- their plans; another table's is built. A line that already carries its
    -- cost (the till sets the average when the goods are scanned) is left as
    -- it is: rewriting it would only add a row version.
    IF flines IS NOT NULL AND costed IS NOT NULL THEN
        CASE flines
        WHEN 'lsd_item' THEN
            UPDATE lsd_item i SET cb = u.cb FROM unnest(costed, costs) AS u(itemno, cb)
             WHERE i.corpno = fcorpno AND i.djlx = fdjlx AND i.djbh = fdjbh AND i.itemno = u.itemno
               AND i.cb IS DISTINCT FROM u.cb;
        WHEN 'bscitems' THEN
            UPDATE bscitems i SET cb = u.cb FROM unnest(costed, costs) AS u(itemno, cb)
             WHERE i.corpno = fcorpno AND i.djlx = fdjlx AND i.djbh = fdjbh AND i.itemno = u.itemno
               AND i.cb IS DISTINCT FROM u.cb;
        WHEN 'ykd_item' THEN
            UPDATE ykd_item i SET cb = u.cb FROM unnest(costed, costs) AS u(itemno, cb)
             WHERE i.corpno = fcorpno AND i.djlx = fdjlx AND i.djbh = fdjbh AND i.itemno = u.itemno
               AND i.cb IS DISTINCT FROM u.cb;
        WHEN 'fhd_item' THEN
            UPDATE fhd_item i SET cb = u.cb FROM unnest(costed, costs) AS u(itemno, cb)
             WHERE i.corpno = fcorpno AND i.djlx = fdjlx AND i.djbh = fdjbh AND i.itemno = u.itemno
               AND i.cb IS DISTINCT FROM u.cb;
        ELSE
            EXECUTE format('UPDATE %%I i SET cb = u.cb FROM unnest($4, $5) AS u(itemno, cb)'
                           ' WHERE i.corpno = $1 AND i.djlx = $2 AND i.djbh = $3 AND i.itemno = u.itemno', flines)
                USING fcorpno, fdjlx, fdjbh, costed, costs;
        END CASE;
    END IF;
END
$body$
