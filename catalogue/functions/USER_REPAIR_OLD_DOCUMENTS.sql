-- The database maintenance's clean-up of the goods tables: documents of the
-- old price adjustments (104) and retail sales (125), which live in tables
-- of their own now, are deleted, posted ones too, so it runs as the owner.
-- Answers how many rows went.
CREATE FUNCTION %s(ftable citext, fdjlx integer)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    changed integer;
BEGIN
    -- It rewrites posted documents as the owner: the maintenance window's work.
    IF NOT qov_app_right(284, -1) THEN
        RAISE EXCEPTION '对不起，您没有数据库维护的权限' USING ERRCODE = 'QP002';
    END IF;
    IF lower(ftable) NOT IN ('bscargo', 'bscitems') OR fdjlx IS NULL OR fdjlx NOT IN (104, 125) THEN
        RAISE EXCEPTION '对不起，“%%”的第%%类单据不能这样清理', ftable, fdjlx;
    END IF;
    EXECUTE format('DELETE FROM %%I WHERE djlx = $1', lower(ftable)) USING fdjlx;
    GET DIAGNOSTICS changed = ROW_COUNT;
    RETURN changed;
END
$body$
