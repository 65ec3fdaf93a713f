-- The database maintenance's removal of stock rows whose goods no longer
-- exist: the stock is written by the owner alone. Answers how many rows
-- went.
CREATE FUNCTION %s()
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    removed integer;
BEGIN
    IF NOT qov_app_right(284, -1) THEN
        RAISE EXCEPTION '对不起，您没有数据库维护的权限' USING ERRCODE = 'QP002';
    END IF;
    DELETE FROM currents c WHERE NOT EXISTS (SELECT 1 FROM cargo b WHERE b.id = c.id);
    GET DIAGNOSTICS removed = ROW_COUNT;
    RETURN removed;
END
$body$
