-- Rebuilds the suppliers' balances; answers how many suppliers changed.
CREATE FUNCTION %s(OUT fcount integer)
LANGUAGE plpgsql SECURITY DEFINER AS $body$
BEGIN
    -- A rebuild of everybody's figures: the maintenance window's work.
    IF NOT qov_app_right(284, -1) THEN
        RAISE EXCEPTION '对不起，您没有数据库维护的权限' USING ERRCODE = 'QP002';
    END IF;
    fcount := user_recalc_balances(true);
END
$body$
