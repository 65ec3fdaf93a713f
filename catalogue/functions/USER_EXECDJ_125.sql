-- Posting of the retail bill (type 125): the goods leave the bill's store at
-- the moving average, which becomes the line's CB; the bill's CBJE is what
-- the journal booked.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
DECLARE
    h lsd_order%%ROWTYPE;
BEGIN
    PERFORM user_dj_begin('lsd_order', fcorpno, fdjbh, fdjlx, ffx, fuserid);
    IF ffx = -1 THEN
        PERFORM user_stock_undo(fcorpno, fdjlx, fdjbh, 'lsd_item');
        RETURN 0;
    END IF;
    SELECT * INTO h FROM lsd_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
    PERFORM user_stock_moves(fcorpno, fdjlx, fdjbh, 'lsd_item', array_agg(l.itemno), array_agg(fcorpno),
                             array_agg(h.storeno), array_agg(l.hw), array_agg(l.id), array_agg(-l.pieces),
                             array_agg(NULL::numeric), array_agg(l.cb))
      FROM (SELECT itemno, hw, id, COALESCE(cb, 0) AS cb,
                   COALESCE(quantity, 0) * GREATEST(COALESCE(unit_tax, 1), 1) AS pieces
              FROM lsd_item
             WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh
             ORDER BY itemno) l;
    UPDATE lsd_order
       SET cbje = (SELECT COALESCE(-sum(amount), 0) FROM stock_journal
                    WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh)
     WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
    RETURN 0;
END
$body$
