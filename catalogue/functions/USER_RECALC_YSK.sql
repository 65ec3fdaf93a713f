-- Rebuilds the customers' balances; answers how many customers changed.
CREATE FUNCTION %s(OUT fcount integer)
LANGUAGE plpgsql SECURITY DEFINER AS $body$
BEGIN
    fcount := user_recalc_balances(false);
END
$body$
