-- Rebuilds the stock ledger (current stock and its cost) from the posted
-- goods documents. The ledger and the document tables are not part of the
-- catalogue yet, so there is nothing to rebuild: the function answers how
-- many ledger rows it wrote, 0.
CREATE FUNCTION %s(OUT fcount integer)
LANGUAGE plpgsql AS $body$
BEGIN
    fcount := 0;
END
$body$
