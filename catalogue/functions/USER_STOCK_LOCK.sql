-- Locks the stock rows of the given places (company, store, location,
-- goods; one array each), making the ones that do not exist yet. Every
-- posting and taking back locks all the places of its document through
-- here before it values or moves anything, in one key order, so two
-- documents touching the same places wait for each other instead of
-- deadlocking. Goods compare by their lower-cased bytes: the same order of
-- the same places as the case-blind key, for a fraction of the cost.
-- One statement, place by place through the key: a conflicting row is
-- locked before the update's condition is looked at, and the condition
-- holds for none, so a row that exists is locked and left as it is.
CREATE FUNCTION %s(fstockcorp integer[], fstoreno integer[], fhw integer[], fid citext[])
RETURNS void
LANGUAGE plpgsql AS $body$
BEGIN
    INSERT INTO currents AS c (corpno, storeno, hw, id, quantity, amount)
    SELECT DISTINCT ON (p.corp, p.store, COALESCE(p.hw, -1), lower(p.id::text) COLLATE "C")
           p.corp, p.store, COALESCE(p.hw, -1), p.id, 0, 0
      FROM unnest(fstockcorp, fstoreno, fhw, fid) AS p(corp, store, hw, id)
     ORDER BY p.corp, p.store, COALESCE(p.hw, -1), lower(p.id::text) COLLATE "C"
    ON CONFLICT (corpno, storeno, hw, id) DO UPDATE SET quantity = c.quantity WHERE false;
END
$body$
