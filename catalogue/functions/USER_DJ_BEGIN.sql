-- The start every posting rule shares: locks the header of fdjbh in ftable,
-- refuses a missing document and the wrong state (post from 0, take back
-- from 1), and sets STATE and SHHEREN. CZ_DATE stays as it is: the windows
-- compare it to see whether someone else saved the document meanwhile.
-- fclearauditor: taking back leaves no auditor (-1) instead of the user.
CREATE FUNCTION %s(ftable text, fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer,
                   fclearauditor boolean DEFAULT false)
RETURNS void
LANGUAGE plpgsql AS $body$
DECLARE
    current_state integer;
    found_rows integer;
BEGIN
    IF ffx IS NULL OR ffx NOT IN (1, -1) THEN
        RAISE EXCEPTION '对不起，记账方向“%%”不正确，只能是1或-1', ffx;
    END IF;
    EXECUTE format('SELECT state FROM %%I WHERE corpno = $1 AND djlx = $2 AND djbh = $3 FOR UPDATE', ftable)
        INTO current_state USING fcorpno, fdjlx, fdjbh;
    GET DIAGNOSTICS found_rows = ROW_COUNT;
    IF found_rows = 0 THEN
        RAISE EXCEPTION '对不起，单据“%%”不存在', fdjbh;
    END IF;
    IF ffx = 1 AND current_state IS DISTINCT FROM 0 THEN
        RAISE EXCEPTION '对不起，单据“%%”不是未审核状态，不能审核', fdjbh;
    END IF;
    IF ffx = -1 AND current_state IS DISTINCT FROM 1 THEN
        RAISE EXCEPTION '对不起，单据“%%”不是已审核状态，不能反审核', fdjbh;
    END IF;
    EXECUTE format('UPDATE %%I SET state = $4, shheren = $5 WHERE corpno = $1 AND djlx = $2 AND djbh = $3', ftable)
        USING fcorpno, fdjlx, fdjbh, CASE WHEN ffx = 1 THEN 1 ELSE 0 END,
              CASE WHEN ffx = -1 AND fclearauditor THEN -1 ELSE fuserid END;
END
$body$
