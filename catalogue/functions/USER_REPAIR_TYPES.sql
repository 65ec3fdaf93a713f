-- The database maintenance's repair of a table that holds documents of one
-- type only (retail sales, moves, transfers between companies): every row
-- gets that type, posted documents too, so it runs as the owner. Answers
-- how many rows changed.
CREATE FUNCTION %s(ftable citext)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    t text := lower(ftable);
    kind integer := CASE t WHEN 'lsd_order' THEN 125 WHEN 'lsd_item' THEN 125 WHEN 'ykd_order' THEN 105
                           WHEN 'ykd_item' THEN 105 WHEN 'fhd_order' THEN 122 WHEN 'fhd_item' THEN 122 END;
    changed integer;
BEGIN
    -- It rewrites posted documents as the owner: the maintenance window's work.
    IF NOT qov_app_right(284, -1) THEN
        RAISE EXCEPTION '对不起，您没有数据库维护的权限' USING ERRCODE = 'QP002';
    END IF;
    IF kind IS NULL THEN
        RAISE EXCEPTION '对不起，表“%%”没有单据类型的修复', ftable;
    END IF;
    EXECUTE format('UPDATE %%I SET djlx = $1 WHERE djlx <> $1', t) USING kind;
    GET DIAGNOSTICS changed = ROW_COUNT;
    RETURN changed;
END
$body$
