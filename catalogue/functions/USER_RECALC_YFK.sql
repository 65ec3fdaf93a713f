-- Rebuilds the suppliers' balances; answers how many suppliers changed.
CREATE FUNCTION %s(OUT fcount integer)
LANGUAGE plpgsql SECURITY DEFINER AS $body$
BEGIN
    fcount := user_recalc_balances(true);
END
$body$
