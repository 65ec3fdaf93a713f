-- Posting of the stock-taking (type 123): books each line's difference
-- (YK_QUANTITY in units, YK_AMOUNT) at the counted store and the line's
-- location. A whole-store count (PD_TYPE 0) needs at least one count sheet
-- and first takes its counted quantities from them (USER_INSERT_PDD).
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
DECLARE
    h pdd_order%%ROWTYPE;
    l record;
BEGIN
    PERFORM user_dj_begin('pdd_order', fcorpno, fdjbh, fdjlx, ffx, fuserid);
    IF ffx = -1 THEN
        PERFORM user_stock_undo(fcorpno, fdjlx, fdjbh);
        RETURN 0;
    END IF;
    SELECT * INTO h FROM pdd_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
    IF COALESCE(h.pd_type, 0) = 0 THEN
        IF NOT EXISTS (SELECT 1 FROM pdd_order WHERE corpno = fcorpno AND djlx = 172 AND link_djbh = fdjbh) THEN
            RAISE EXCEPTION '对不起，盘点单“%%”还没有实盘单，不能审核', fdjbh;
        END IF;
        PERFORM user_insert_pdd(fcorpno, fdjbh);
    END IF;
    FOR l IN SELECT itemno, id, hw, unit_tax, yk_quantity, yk_amount FROM pdd_item
              WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh ORDER BY id, hw, itemno LOOP
        PERFORM user_stock_move(fcorpno, fdjlx, fdjbh, l.itemno, fcorpno, h.storeno, l.hw, l.id,
                                COALESCE(l.yk_quantity, 0) * GREATEST(COALESCE(l.unit_tax, 1), 1),
                                COALESCE(l.yk_amount, 0));
    END LOOP;
    RETURN 0;
END
$body$
