-- Rebuilds the payables ledger of the suppliers from the posted purchase and
-- money documents. Those tables are not part of the catalogue yet, so there
-- is nothing to rebuild: the function answers how many ledger rows it wrote, 0.
CREATE FUNCTION %s(OUT fcount integer)
LANGUAGE plpgsql AS $body$
BEGIN
    fcount := 0;
END
$body$
