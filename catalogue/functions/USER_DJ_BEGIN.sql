-- The start every posting rule shares: locks the header of fdjbh in ftable,
-- refuses a missing document and the wrong state (post from 0, take back
-- from 1), and sets STATE and SHHEREN. CZ_DATE stays as it is: the windows
-- compare it to see whether someone else saved the document meanwhile.
-- fclearauditor: taking back leaves no auditor (-1) instead of the user.
-- Posting refuses a line whose quantity or price is beyond what the money
-- columns and reports hold; the lines are in the header's line table
-- (bscargo: bscitems, orders: orderitm, x_order: x_item).
CREATE FUNCTION %s(ftable text, fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer,
                   fclearauditor boolean DEFAULT false)
RETURNS void
LANGUAGE plpgsql AS $body$
DECLARE
    current_state integer;
    found_rows integer;
    line_table text;
    too_large text;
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
    IF ffx = 1 THEN
        line_table := CASE ftable WHEN 'bscargo' THEN 'bscitems' WHEN 'orders' THEN 'orderitm'
                                  ELSE regexp_replace(ftable, '_order$', '_item') END;
        IF to_regclass(line_table) IS NOT NULL AND EXISTS (
               SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass(line_table) AND attname = 'quantity'
                  AND NOT attisdropped)
           AND EXISTS (
               SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass(line_table) AND attname = 'price'
                  AND NOT attisdropped) THEN
            EXECUTE format('SELECT CASE WHEN abs(COALESCE(quantity, 0)) > 1000000000 THEN ''数量'' ELSE ''单价'' END'
                           ' FROM %%I WHERE corpno = $1 AND djlx = $2 AND djbh = $3'
                           ' AND (abs(COALESCE(quantity, 0)) > 1000000000 OR abs(COALESCE(price, 0)) > 10000000000)'
                           ' LIMIT 1', line_table)
                INTO too_large USING fcorpno, fdjlx, fdjbh;
            IF too_large = '数量' THEN
                RAISE EXCEPTION '对不起，数量不能超过1000000000';
            ELSIF too_large IS NOT NULL THEN
                RAISE EXCEPTION '对不起，单价不能超过10000000000';
            END IF;
        END IF;
    END IF;
    EXECUTE format('UPDATE %%I SET state = $4, shheren = $5 WHERE corpno = $1 AND djlx = $2 AND djbh = $3', ftable)
        USING fcorpno, fdjlx, fdjbh, CASE WHEN ffx = 1 THEN 1 ELSE 0 END,
              CASE WHEN ffx = -1 AND fclearauditor THEN -1 ELSE fuserid END;
END
$body$
