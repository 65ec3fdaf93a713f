-- Posting of the stock-taking (type 123): a whole-store count (PD_TYPE 0)
-- needs at least one count sheet. USER_PDD_BOOK takes the counts, reads the
-- book figures again from the stock as it stands and books each goods item
-- and location's difference once, on its first line, so the stock
-- afterwards is what was counted. Taking back reverses exactly what was
-- booked.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql
-- Joined by hash: see USER_PDD_BOOK.
SET enable_nestloop = off
SET jit = off
AS $body$
DECLARE
    h pdd_order%%ROWTYPE;
BEGIN
    PERFORM user_dj_begin('pdd_order', fcorpno, fdjbh, fdjlx, ffx, fuserid);
    IF ffx = -1 THEN
        PERFORM user_stock_undo(fcorpno, fdjlx, fdjbh);
        RETURN 0;
    END IF;
    SELECT * INTO h FROM pdd_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
    IF h.storeno IS NULL OR h.storeno < 0 THEN
        RAISE EXCEPTION '对不起，盘点单“%%”没有指定库房', fdjbh;
    END IF;
    IF COALESCE(h.pd_type, 0) = 0 THEN
        IF NOT EXISTS (SELECT 1 FROM pdd_order WHERE corpno = fcorpno AND djlx = 172 AND link_djbh = fdjbh) THEN
            RAISE EXCEPTION '对不起，盘点单“%%”还没有实盘单，不能审核', fdjbh;
        END IF;
    END IF;
    PERFORM user_pdd_book(fcorpno, fdjbh, true);
    RETURN 0;
END
$body$
