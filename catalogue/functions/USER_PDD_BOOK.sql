-- Counts, book figures and differences of stock-taking fcorpno/fdjbh, with
-- the stock as it stands now.
-- A whole-store count (PD_TYPE 0) takes its counts from its count sheets
-- (type 172, LINK_DJBH). Places counted but without a line, and places of
-- the store that hold stock but have none (goods that came in after the
-- lines were filled), get a line of their own: the whole store was
-- counted, so what no sheet found is not there.
-- Each place (goods item and location of the counted store) puts its stock
-- and its count on its first line; further lines of the same place hold
-- book 0 (and, in a whole-store count, count 0), so nothing counts twice.
-- PRICE is the average cost per piece (the purchase price where the place
-- holds nothing). YK_QUANTITY and YK_AMOUNT are what the posting books, so
-- the stock afterwards is what was counted: a loss leaves at the average, a
-- place counted empty gives up all of its value, a gain comes in at the
-- average. The header's SUBTOTAL and QUANTITY are the sums of the
-- differences. The stock rows stay locked until the caller's transaction
-- ends, so nothing moves in between. Counts stay in pieces throughout; the
-- lines show them in their units. With fbook (the posting) a negative count
-- is refused and each place books its difference once, on its first line.
-- Answers how many lines it wrote.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fbook boolean DEFAULT false)
RETURNS integer
LANGUAGE plpgsql
-- Thousands of rows against thousands: a table not analysed yet looks like
-- one row and would be joined pair by pair. Without nested loops every
-- plan looks dear enough to be compiled, which costs more than it runs.
SET enable_nestloop = off
SET jit = off
AS $body$
DECLARE
    store integer;
    whole boolean;
    last_item integer;
    written integer;
    bad integer;
    nameless integer;
    places integer[];
    goods citext[];
    firsts integer[];
    pieces numeric[];
    amounts numeric[];
    total_amount numeric;
    total_quantity numeric;
    lines_changed integer[];
    place_rows tid[];
    new_shown numeric[];
    new_quantity numeric[];
    new_amount numeric[];
    new_price numeric[];
    new_yk_quantity numeric[];
    new_yk_amount numeric[];
BEGIN
    SELECT storeno, COALESCE(pd_type, 0) = 0 INTO store, whole
      FROM pdd_order WHERE corpno = fcorpno AND djlx = 123 AND djbh = fdjbh;
    IF whole THEN
        SELECT COALESCE(max(itemno), 0) INTO last_item FROM pdd_item
         WHERE corpno = fcorpno AND djlx = 123 AND djbh = fdjbh;
        -- Places compare by their lower-cased bytes, the case-blind key (see
        -- USER_STOCK_LOCK). Lowering costs more than the rest of a
        -- comparison, so the same spelling is looked for first, and only what
        -- that leaves is lowered (a hash join with nothing on its outer side
        -- builds nothing).
        INSERT INTO pdd_item (corpno, djlx, djbh, itemno, id, spmc, unitname, unit_tax, quantity, price, amount,
                              ls_price, hw, show_quantity, yk_quantity, yk_amount)
        SELECT fcorpno, 123, fdjbh, last_item + row_number() OVER (ORDER BY m.id, m.hw), m.id, g.name, g.unitname,
               GREATEST(COALESCE(g.unittax, 1), 1), 0, 0, 0, get_ydj(fcorpno, 3, m.id), m.hw, 0, 0, 0
          FROM (SELECT DISTINCT ON (lower(n.id::text) COLLATE "C", n.hw) n.id, n.hw
                  FROM (SELECT o.id, o.hw
                          FROM (SELECT i.id, COALESCE(i.hw, -1) AS hw
                                  FROM pdd_order o
                                  JOIN pdd_item i ON i.corpno = o.corpno AND i.djlx = o.djlx AND i.djbh = o.djbh
                                 WHERE o.corpno = fcorpno AND o.djlx = 172 AND o.link_djbh = fdjbh
                                   AND i.corpno = fcorpno AND i.djlx = 172
                                UNION ALL
                                SELECT s.id, s.hw FROM currents s
                                 WHERE s.corpno = fcorpno AND s.storeno = store
                                   AND (s.quantity <> 0 OR s.amount <> 0)) o
                         WHERE NOT EXISTS (SELECT 1 FROM pdd_item p
                                            WHERE p.corpno = fcorpno AND p.djlx = 123 AND p.djbh = fdjbh
                                              AND p.id::text = o.id::text AND COALESCE(p.hw, -1) = o.hw)
                        OFFSET 0) n
                 WHERE NOT EXISTS (SELECT 1 FROM pdd_item p
                                    WHERE p.corpno = fcorpno AND p.djlx = 123 AND p.djbh = fdjbh
                                      AND lower(p.id::text) COLLATE "C" = lower(n.id::text) COLLATE "C"
                                      AND COALESCE(p.hw, -1) = n.hw)
                 ORDER BY lower(n.id::text) COLLATE "C", n.hw, n.id) m
          LEFT JOIN cargo g ON g.id = m.id;
    END IF;

    -- Every place of the lines gets its stock row, in the key order every
    -- posting locks places in (looked for as above); the statement below
    -- locks them.
    INSERT INTO currents (corpno, storeno, hw, id, quantity, amount)
    SELECT fcorpno, store, n.hw, n.id, 0, 0
      FROM (SELECT l.id, l.hw
              FROM (SELECT p.id, COALESCE(p.hw, -1) AS hw FROM pdd_item p
                     WHERE p.corpno = fcorpno AND p.djlx = 123 AND p.djbh = fdjbh) l
             WHERE NOT EXISTS (SELECT 1 FROM currents c
                                WHERE c.corpno = fcorpno AND c.storeno = store AND c.hw = l.hw
                                  AND c.id::text = l.id::text)
            OFFSET 0) n
     WHERE NOT EXISTS (SELECT 1 FROM currents c
                        WHERE c.corpno = fcorpno AND c.storeno = store AND c.hw = n.hw
                          AND lower(c.id::text) COLLATE "C" = lower(n.id::text) COLLATE "C")
     ORDER BY n.hw, lower(n.id::text) COLLATE "C"
    ON CONFLICT (corpno, storeno, hw, id) DO NOTHING;

    WITH sheets AS (
        SELECT lower(i.id::text) COLLATE "C" AS gid, COALESCE(i.hw, -1) AS hw,
               sum(CASE WHEN i.unit_tax > 1 THEN COALESCE(i.quantity, 0) * i.unit_tax
                        ELSE COALESCE(i.quantity, 0) END) AS pieces
          FROM pdd_order o JOIN pdd_item i ON i.corpno = o.corpno AND i.djlx = o.djlx AND i.djbh = o.djbh
         WHERE whole AND o.corpno = fcorpno AND o.djlx = 172 AND o.link_djbh = fdjbh
           AND i.corpno = fcorpno AND i.djlx = 172
         GROUP BY 1, 2),
    -- The lines with the figures they hold, so that only those that change
    -- are written. Each level below is kept apart (OFFSET 0), so that what
    -- it works out (a lower-cased key, an inlined USER_ROUND's argument) is
    -- worked out once per line and not again for each use above it.
    lines AS (
        SELECT i.itemno, i.id, lower(i.id::text) COLLATE "C" AS gid, COALESCE(i.hw, -1) AS hw,
               GREATEST(COALESCE(i.unit_tax, 1), 1) AS ut,
               COALESCE(i.show_quantity, 0) * GREATEST(COALESCE(i.unit_tax, 1), 1) AS typed,
               i.show_quantity AS held_shown, i.quantity AS held_quantity, i.amount AS held_amount,
               i.price AS held_price, i.yk_quantity AS held_yk_quantity, i.yk_amount AS held_yk_amount
          FROM pdd_item i WHERE i.corpno = fcorpno AND i.djlx = 123 AND i.djbh = fdjbh
        OFFSET 0),
    -- The book figures from the stock rows as this statement locks them, in
    -- the key order every posting locks places in: a whole-store count reads
    -- every place of its store, found through the key's leading columns;
    -- another count the places of its lines.
    stock AS MATERIALIZED (
        SELECT c.ctid AS place_row, lower(c.id::text) COLLATE "C" AS gid, c.hw, c.quantity, c.amount,
               CASE WHEN c.quantity > 0 THEN c.amount / c.quantity END AS average
          FROM currents c
         WHERE c.corpno = fcorpno AND c.storeno = store
           AND (whole OR EXISTS (SELECT 1 FROM pdd_item i
                                  WHERE i.corpno = fcorpno AND i.djlx = 123 AND i.djbh = fdjbh
                                    AND lower(i.id::text) COLLATE "C" = lower(c.id::text) COLLATE "C"
                                    AND COALESCE(i.hw, -1) = c.hw))
         ORDER BY c.hw, gid
           FOR UPDATE OF c),
    -- Kept apart also because a cost that may call GET_YDJ would keep
    -- USER_ROUND from being inlined where it is used, at a function call per
    -- line.
    book AS (
        SELECT l.*, c.place_row, s.pieces AS sheet_pieces, COALESCE(c.quantity, 0) AS qty,
               COALESCE(c.amount, 0) AS amt,
               CASE WHEN c.quantity > 0 THEN user_round(c.average) ELSE get_ydj(fcorpno, 1, l.id) END AS cost
          FROM lines l
          LEFT JOIN sheets s ON s.gid = l.gid AND s.hw = l.hw
          LEFT JOIN stock c ON c.gid = l.gid AND c.hw = l.hw
        OFFSET 0),
    -- One sort serves both windows. What the further lines of a place hold
    -- (typed counts, in a count without sheets) is the place's sum less the
    -- first line's own; a whole-store count needs neither sum.
    place AS (
        SELECT b.*, row_number() OVER (PARTITION BY b.gid, b.hw ORDER BY b.itemno) AS k,
               sum(CASE WHEN NOT whole THEN b.typed END) OVER p AS typed_pieces,
               sum(CASE WHEN NOT whole THEN user_round(b.typed * b.cost) END) OVER p AS typed_value
          FROM book b
        WINDOW p AS (PARTITION BY b.gid, b.hw)),
    counted AS (
        SELECT pl.*,
               CASE WHEN NOT whole THEN pl.typed
                    WHEN pl.k = 1 THEN COALESCE(pl.sheet_pieces, 0)
                    ELSE 0 END AS pieces,
               CASE WHEN whole THEN COALESCE(pl.sheet_pieces, 0) ELSE pl.typed_pieces END AS place_pieces
          FROM place pl),
    -- Pieces of a unit of one need no rounding.
    valued AS (
        SELECT n.*,
               CASE WHEN n.ut = 1 THEN n.pieces ELSE user_round(n.pieces / n.ut) END AS shown,
               CASE WHEN n.k > 1 THEN 0
                    WHEN n.place_pieces = 0 THEN -n.amt
                    WHEN n.place_pieces = n.qty THEN 0
                    WHEN n.qty > 0 THEN user_round(n.amt * (n.place_pieces - n.qty) / n.qty)
                    ELSE user_round(n.cost * (n.place_pieces - n.qty)) END AS place_value,
               CASE WHEN n.k > 1 THEN 0 WHEN n.ut = 1 THEN n.qty ELSE user_round(n.qty / n.ut) END AS book_quantity
          FROM counted n
        OFFSET 0),
    fresh AS (
        SELECT v.itemno, v.id, v.hw, v.place_row, v.qty, v.pieces, v.place_pieces, v.place_value, v.shown,
               v.book_quantity,
               v.shown - v.book_quantity AS yk_quantity,
               CASE WHEN v.k = 1 THEN v.amt ELSE 0 END AS amount, v.cost,
               CASE WHEN v.k > 1 THEN user_round(v.pieces * v.cost)
                    WHEN whole THEN v.place_value
                    ELSE v.place_value - (v.typed_value - user_round(v.typed * v.cost)) END AS yk_amount,
               -- A place whose stock row has gone meanwhile books nothing,
               -- as with USER_STOCK_MOVES.
               v.k = 1 AND v.place_row IS NOT NULL AND (v.place_pieces <> v.qty OR v.place_value <> 0) AS moves,
               v.held_shown, v.held_quantity, v.held_amount, v.held_price, v.held_yk_quantity, v.held_yk_amount
          FROM valued v
        OFFSET 0),
    written_as AS (
        SELECT f.*,
               (f.held_shown, f.held_quantity, f.held_amount, f.held_price, f.held_yk_quantity, f.held_yk_amount)
                   IS DISTINCT FROM (f.shown, f.book_quantity, f.amount, f.cost, f.yk_quantity, f.yk_amount) AS changes
          FROM fresh f
        OFFSET 0)
    -- One pass, so the arrays keep step with each other. Lines that already
    -- hold these figures (the window filled them before posting) are left
    -- as they are.
    SELECT count(*), COALESCE(sum(f.yk_amount), 0), COALESCE(sum(f.yk_quantity), 0),
           min(f.itemno) FILTER (WHERE f.pieces < 0),
           min(f.itemno) FILTER (WHERE f.moves AND (f.id IS NULL OR f.id = '')),
           array_agg(f.hw) FILTER (WHERE f.moves),
           array_agg(f.id) FILTER (WHERE f.moves),
           array_agg(f.itemno) FILTER (WHERE f.moves),
           array_agg(f.place_pieces - f.qty) FILTER (WHERE f.moves),
           array_agg(f.place_value) FILTER (WHERE f.moves),
           array_agg(f.place_row) FILTER (WHERE f.moves),
           array_agg(f.itemno) FILTER (WHERE f.changes),
           array_agg(f.shown) FILTER (WHERE f.changes),
           array_agg(f.book_quantity) FILTER (WHERE f.changes),
           array_agg(f.amount) FILTER (WHERE f.changes),
           array_agg(f.cost) FILTER (WHERE f.changes),
           array_agg(f.yk_quantity) FILTER (WHERE f.changes),
           array_agg(f.yk_amount) FILTER (WHERE f.changes)
      INTO written, total_amount, total_quantity, bad, nameless, places, goods, firsts, pieces, amounts, place_rows,
           lines_changed, new_shown, new_quantity, new_amount, new_price, new_yk_quantity, new_yk_amount
      FROM written_as f;
    IF lines_changed IS NOT NULL THEN
        UPDATE pdd_item p
           SET show_quantity = u.shown, quantity = u.quantity, amount = u.amount, price = u.price,
               yk_quantity = u.yk_quantity, yk_amount = u.yk_amount
          FROM unnest(lines_changed, new_shown, new_quantity, new_amount, new_price, new_yk_quantity, new_yk_amount)
               AS u(itemno, shown, quantity, amount, price, yk_quantity, yk_amount)
         WHERE p.corpno = fcorpno AND p.djlx = 123 AND p.djbh = fdjbh AND p.itemno = u.itemno;
    END IF;

    -- Every line of the document holds its figures now, so its sums are the totals.
    UPDATE pdd_order SET subtotal = total_amount, quantity = total_quantity
     WHERE corpno = fcorpno AND djlx = 123 AND djbh = fdjbh;
    IF fbook THEN
        IF bad IS NOT NULL THEN
            RAISE EXCEPTION '对不起，盘点单“%%”第%%行的实盘数量小于0，不能审核', fdjbh, bad;
        END IF;
        -- The journal rows and stock changes USER_STOCK_MOVES would book for
        -- these places at these values, and its refusal of a line without
        -- goods, written here: the places are locked and valued already, so
        -- each stock row is found by where it lies (by a nested loop, one
        -- row each) instead of being looked for again among the store's.
        -- What was counted is never below zero, so no stock goes negative.
        IF nameless IS NOT NULL THEN
            RAISE EXCEPTION '对不起，单据“%%”的第%%行没有商品', fdjbh, nameless;
        END IF;
        IF firsts IS NOT NULL THEN
            INSERT INTO stock_journal (corpno, djlx, djbh, itemno, stock_corpno, storeno, hw, id, quantity, amount,
                                       cb)
            SELECT fcorpno, 123, fdjbh, m.itemno, fcorpno, store, m.hw, m.id, m.quantity, m.amount, NULL
              FROM unnest(firsts, places, goods, pieces, amounts) AS m(itemno, hw, id, quantity, amount);
            PERFORM set_config('enable_nestloop', 'on', true);
            UPDATE currents c
               SET quantity = COALESCE(c.quantity, 0) + m.quantity, amount = COALESCE(c.amount, 0) + m.amount
              FROM unnest(place_rows, pieces, amounts) AS m(place_row, quantity, amount)
             WHERE c.ctid = m.place_row;
            PERFORM set_config('enable_nestloop', 'off', true);
        END IF;
    END IF;
    RETURN written;
END
$body$
