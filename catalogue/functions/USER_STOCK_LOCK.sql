-- Locks the stock rows of the given places (company, store, location,
-- goods; one array each), making the ones that do not exist yet. Every
-- posting and taking back locks all the places of its document through
-- here before it values or moves anything, in one key order, so two
-- documents touching the same places wait for each other instead of
-- deadlocking. Goods compare by their lower-cased bytes: the same order of
-- the same places as the case-blind key, for a fraction of the cost.
CREATE FUNCTION %s(fstockcorp integer[], fstoreno integer[], fhw integer[], fid citext[])
RETURNS void
LANGUAGE plpgsql AS $body$
BEGIN
    INSERT INTO currents (corpno, storeno, hw, id, quantity, amount)
    SELECT p.corp, p.store, COALESCE(p.hw, -1), p.id, 0, 0
      FROM unnest(fstockcorp, fstoreno, fhw, fid) AS p(corp, store, hw, id)
     ORDER BY p.corp, p.store, COALESCE(p.hw, -1), lower(p.id::text) COLLATE "C"
    ON CONFLICT (corpno, storeno, hw, id) DO NOTHING;
    PERFORM 1 FROM currents c
      JOIN (SELECT DISTINCT p.corp, p.store, COALESCE(p.hw, -1) AS hw, p.id
              FROM unnest(fstockcorp, fstoreno, fhw, fid) AS p(corp, store, hw, id)) p
        ON c.corpno = p.corp AND c.storeno = p.store AND c.hw = p.hw AND c.id = p.id
     ORDER BY c.corpno, c.storeno, c.hw, lower(c.id::text) COLLATE "C"
       FOR UPDATE OF c;
END
$body$
