-- Posting of the stock-taking (type 123): a whole-store count (PD_TYPE 0)
-- needs at least one count sheet. USER_PDD_BOOK takes the counts and reads
-- the book figures again from the stock as it stands; each goods item and
-- location books its difference once, on its first line, so the stock
-- afterwards is what was counted. Taking back reverses exactly what was
-- booked.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql
-- Joined by hash: see USER_PDD_BOOK.
SET enable_nestloop = off
AS $body$
DECLARE
    h pdd_order%%ROWTYPE;
    m record;
    bad integer;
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
    PERFORM user_pdd_book(fcorpno, fdjbh);
    SELECT min(itemno) INTO bad FROM pdd_item
     WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh AND show_quantity < 0;
    IF bad IS NOT NULL THEN
        RAISE EXCEPTION '对不起，盘点单“%%”第%%行的实盘数量小于0，不能审核', fdjbh, bad;
    END IF;
    -- The places' stock before any of them moves; the stock rows are locked.
    FOR m IN SELECT p.id, COALESCE(p.hw, -1) AS hw, min(p.itemno) AS itemno, sum(p.yk_amount) AS amount,
                    sum(COALESCE(p.show_quantity, 0) * GREATEST(COALESCE(p.unit_tax, 1), 1))
                        - COALESCE(max(c.quantity), 0) AS pieces
               FROM pdd_item p
               LEFT JOIN currents c ON c.corpno = fcorpno AND c.storeno = h.storeno
                                   AND c.hw = COALESCE(p.hw, -1) AND c.id = p.id
              WHERE p.corpno = fcorpno AND p.djlx = fdjlx AND p.djbh = fdjbh
              GROUP BY p.id, COALESCE(p.hw, -1)
              ORDER BY p.id, COALESCE(p.hw, -1) LOOP
        PERFORM user_stock_move(fcorpno, fdjlx, fdjbh, m.itemno, fcorpno, h.storeno, m.hw, m.id, m.pieces, m.amount);
    END LOOP;
    RETURN 0;
END
$body$
