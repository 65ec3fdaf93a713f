-- The start every posting rule shares: locks the header of fdjbh in ftable,
-- refuses a missing document and the wrong state (post from 0, take back
-- from 1), and sets STATE and SHHEREN. CZ_DATE stays as it is: the windows
-- compare it to see whether someone else saved the document meanwhile.
-- fclearauditor: taking back leaves no auditor (-1) instead of the user.
-- The user posts only in the stores granted to him (qov_posting_stores,
-- made from the catalogue's declarations at every start).
-- Posting refuses a line whose quantity or price is beyond what the money
-- columns and reports hold; the lines are in the header's line table
-- (bscargo: bscitems, orders: orderitm, x_order: x_item; the settlements'
-- lines have neither).
CREATE FUNCTION %s(ftable text, fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer,
                   fclearauditor boolean DEFAULT false)
RETURNS void
LANGUAGE plpgsql AS $body$
DECLARE
    from_state integer := CASE WHEN ffx = 1 THEN 0 ELSE 1 END;
    new_state integer := CASE WHEN ffx = 1 THEN 1 ELSE 0 END;
    new_auditor integer := CASE WHEN ffx = -1 AND fclearauditor THEN -1 ELSE fuserid END;
    present boolean;
    current_state integer;
    too_large text;
BEGIN
    IF ffx IS NULL OR ffx NOT IN (1, -1) THEN
        RAISE EXCEPTION '对不起，记账方向“%%”不正确，只能是1或-1', ffx;
    END IF;
    -- The header is locked by the update that sets its state. A statement
    -- for each table rather than one built each time: their plans are kept
    -- for the session.
    CASE ftable
    WHEN 'bscargo' THEN
        UPDATE bscargo SET state = new_state, shheren = new_auditor
         WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh AND state = from_state;
    WHEN 'orders' THEN
        UPDATE orders SET state = new_state, shheren = new_auditor
         WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh AND state = from_state;
    WHEN 'sfk_order' THEN
        UPDATE sfk_order SET state = new_state, shheren = new_auditor
         WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh AND state = from_state;
    WHEN 'skfp_order' THEN
        UPDATE skfp_order SET state = new_state, shheren = new_auditor
         WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh AND state = from_state;
    WHEN 'ykd_order' THEN
        UPDATE ykd_order SET state = new_state, shheren = new_auditor
         WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh AND state = from_state;
    WHEN 'fhd_order' THEN
        UPDATE fhd_order SET state = new_state, shheren = new_auditor
         WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh AND state = from_state;
    WHEN 'pdd_order' THEN
        UPDATE pdd_order SET state = new_state, shheren = new_auditor
         WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh AND state = from_state;
    WHEN 'sqdh_order' THEN
        UPDATE sqdh_order SET state = new_state, shheren = new_auditor
         WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh AND state = from_state;
    WHEN 'lsd_order' THEN
        UPDATE lsd_order SET state = new_state, shheren = new_auditor
         WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh AND state = from_state;
    ELSE
        RAISE EXCEPTION '对不起，“%%”不是可以审核的单据', ftable;
    END CASE;
    IF NOT FOUND THEN
        -- Missing, in the wrong state, or changed by a transaction that was
        -- under way: its end is waited for under the lock, as a posting
        -- waits for any other.
        EXECUTE format('SELECT true, state FROM %%I WHERE corpno = $1 AND djlx = $2 AND djbh = $3 FOR UPDATE',
                       ftable)
            INTO present, current_state USING fcorpno, fdjlx, fdjbh;
        IF present IS NULL THEN
            RAISE EXCEPTION '对不起，单据“%%”不存在', fdjbh;
        ELSIF current_state IS DISTINCT FROM from_state AND ffx = 1 THEN
            RAISE EXCEPTION '对不起，单据“%%”不是未审核状态，不能审核', fdjbh;
        ELSIF current_state IS DISTINCT FROM from_state THEN
            RAISE EXCEPTION '对不起，单据“%%”不是已审核状态，不能反审核', fdjbh;
        END IF;
        EXECUTE format('UPDATE %%I SET state = $4, shheren = $5 WHERE corpno = $1 AND djlx = $2 AND djbh = $3', ftable)
            USING fcorpno, fdjlx, fdjbh, new_state, new_auditor;
    END IF;
    -- Either way stock moves in the header's stores: only in those the
    -- posting user may use, whoever saved the document.
    PERFORM qov_posting_stores(ftable, fcorpno, fdjlx, fdjbh, fuserid);
    IF ffx = 1 THEN
        CASE ftable
        WHEN 'bscargo' THEN
            SELECT CASE WHEN abs(COALESCE(quantity, 0)) > 1000000000 THEN '数量' ELSE '单价' END INTO too_large
              FROM bscitems WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh
               AND (abs(COALESCE(quantity, 0)) > 1000000000 OR abs(COALESCE(price, 0)) > 10000000000) LIMIT 1;
        WHEN 'orders' THEN
            SELECT CASE WHEN abs(COALESCE(quantity, 0)) > 1000000000 THEN '数量' ELSE '单价' END INTO too_large
              FROM orderitm WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh
               AND (abs(COALESCE(quantity, 0)) > 1000000000 OR abs(COALESCE(price, 0)) > 10000000000) LIMIT 1;
        WHEN 'ykd_order' THEN
            SELECT CASE WHEN abs(COALESCE(quantity, 0)) > 1000000000 THEN '数量' ELSE '单价' END INTO too_large
              FROM ykd_item WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh
               AND (abs(COALESCE(quantity, 0)) > 1000000000 OR abs(COALESCE(price, 0)) > 10000000000) LIMIT 1;
        WHEN 'fhd_order' THEN
            SELECT CASE WHEN abs(COALESCE(quantity, 0)) > 1000000000 THEN '数量' ELSE '单价' END INTO too_large
              FROM fhd_item WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh
               AND (abs(COALESCE(quantity, 0)) > 1000000000 OR abs(COALESCE(price, 0)) > 10000000000) LIMIT 1;
        WHEN 'pdd_order' THEN
            SELECT CASE WHEN abs(COALESCE(quantity, 0)) > 1000000000 THEN '数量' ELSE '单价' END INTO too_large
              FROM pdd_item WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh
               AND (abs(COALESCE(quantity, 0)) > 1000000000 OR abs(COALESCE(price, 0)) > 10000000000) LIMIT 1;
        WHEN 'sqdh_order' THEN
            SELECT CASE WHEN abs(COALESCE(quantity, 0)) > 1000000000 THEN '数量' ELSE '单价' END INTO too_large
              FROM sqdh_item WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh
               AND (abs(COALESCE(quantity, 0)) > 1000000000 OR abs(COALESCE(price, 0)) > 10000000000) LIMIT 1;
        WHEN 'lsd_order' THEN
            SELECT CASE WHEN abs(COALESCE(quantity, 0)) > 1000000000 THEN '数量' ELSE '单价' END INTO too_large
              FROM lsd_item WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh
               AND (abs(COALESCE(quantity, 0)) > 1000000000 OR abs(COALESCE(price, 0)) > 10000000000) LIMIT 1;
        ELSE
            NULL;
        END CASE;
        IF too_large = '数量' THEN
            RAISE EXCEPTION '对不起，数量不能超过1000000000';
        ELSIF too_large IS NOT NULL THEN
            RAISE EXCEPTION '对不起，单价不能超过10000000000';
        END IF;
    END IF;
END
$body$
