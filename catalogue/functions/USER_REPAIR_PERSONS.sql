-- The database maintenance's repair of documents naming a salesman (P_S)
-- or clerk (ZDR) who is no user: user 1 takes his place, in posted
-- documents too, so it runs as the owner. Answers how many rows changed.
CREATE FUNCTION %s(ftable citext, fcolumn citext)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    t text := lower(ftable);
    c text := lower(fcolumn);
    changed integer;
BEGIN
    -- It rewrites posted documents as the owner: the maintenance window's work.
    IF NOT qov_app_right(284, -1) THEN
        RAISE EXCEPTION '对不起，您没有数据库维护的权限' USING ERRCODE = 'QP002';
    END IF;
    IF t NOT IN ('bscargo', 'lsd_order', 'ykd_order', 'pdd_order', 'fhd_order', 'sfk_order', 'skfp_order')
       OR c NOT IN ('p_s', 'zdr') THEN
        RAISE EXCEPTION '对不起，“%%.%%”没有人员的修复', ftable, fcolumn;
    END IF;
    EXECUTE format('UPDATE %%1$I d SET %%2$I = 1 WHERE NOT EXISTS (SELECT 1 FROM users b WHERE b.userid = d.%%2$I)', t, c)
        || CASE WHEN t = 'bscargo' THEN ' AND d.djlx IN (96, 97, 98, 99, 120, 121)' ELSE '' END;
    GET DIAGNOSTICS changed = ROW_COUNT;
    RETURN changed;
END
$body$
