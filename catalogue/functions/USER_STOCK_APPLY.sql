-- Changes the stock of the given places (one array each; a place may come
-- more than once) by fqty pieces and famount. The caller holds the places'
-- locks (USER_STOCK_LOCK). Refused, naming the first place in key order:
-- stock taken below zero unless its company allows negative stock
-- (CORP.FKC = 1); and, when ftakingback, a place a posting brought stock
-- into that is left with no pieces but a value, or with pieces but a
-- negative value: its stock has left meanwhile at the average this
-- document raised, and only a new document can correct that.
-- USER_STOCK_MOVES moves its places itself, as this would.
-- fplace: where each place's row lies, when the caller has just found it
-- under the lock; the others are looked up by their key.
CREATE FUNCTION %s(fstockcorp integer[], fstoreno integer[], fhw integer[], fid citext[], fqty numeric[],
                   famount numeric[], ftakingback boolean, fplace tid[] DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql AS $body$
DECLARE
    bad record;
BEGIN
    WITH d AS (
        SELECT p.corp, p.store, COALESCE(p.hw, -1) AS hw, p.id, sum(COALESCE(p.qty, 0)) AS qty,
               sum(COALESCE(p.amount, 0)) AS amount, max(p.tid) AS tid
          FROM unnest(fstockcorp, fstoreno, fhw, fid, fqty, famount, fplace) AS p(corp, store, hw, id, qty, amount, tid)
         GROUP BY 1, 2, 3, 4),
    u AS (
        -- Each place updated where the caller found it, or else where a
        -- look-up by its key finds it: a join may hash every place of the
        -- company instead, and case-blind goods codes hash slowly. The
        -- places are locked, so they stay where they were found.
        UPDATE currents c SET quantity = COALESCE(c.quantity, 0) + d.qty, amount = COALESCE(c.amount, 0) + d.amount
          FROM d CROSS JOIN LATERAL (SELECT COALESCE(d.tid, (SELECT x.ctid FROM currents x
                                                         WHERE x.corpno = d.corp AND x.storeno = d.store
                                                           AND x.hw = d.hw AND x.id = d.id
                                                         LIMIT 1)) AS tid
                                      LIMIT 1) k
         WHERE c.ctid = k.tid
        RETURNING c.corpno, c.storeno, c.hw, c.id, c.quantity, c.amount, d.qty AS moved_qty, d.amount AS moved_amount)
    SELECT u.*, u.moved_qty < 0 AND u.quantity < 0 AND COALESCE(k.fkc, 0) <> 1 AS short
      INTO bad
      FROM u LEFT JOIN corp k ON k.corpno = u.corpno
     WHERE (u.moved_qty < 0 AND u.quantity < 0 AND COALESCE(k.fkc, 0) <> 1)
        OR (ftakingback AND (u.moved_qty < 0 OR u.moved_amount < 0)
            AND ((u.quantity <= 0 AND u.amount <> 0) OR (u.quantity > 0 AND u.amount < 0)))
     ORDER BY short DESC, u.corpno, u.storeno, u.hw, u.id
     LIMIT 1;
    IF NOT FOUND THEN
        RETURN;
    END IF;
    PERFORM user_stock_refuse(bad.corpno, bad.storeno, bad.hw, bad.id, bad.quantity, bad.amount, bad.short,
                              ftakingback);
END
$body$
