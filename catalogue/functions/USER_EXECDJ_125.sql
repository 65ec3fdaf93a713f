-- Posting of the retail bill (type 125): the goods leave the bill's store at
-- the moving average, which becomes the line's CB and the bill's CBJE.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
DECLARE
    h lsd_order%%ROWTYPE;
    l record;
    pieces numeric;
    value numeric;
BEGIN
    PERFORM user_dj_begin('lsd_order', fcorpno, fdjbh, fdjlx, ffx, fuserid);
    IF ffx = -1 THEN
        PERFORM user_stock_undo(fcorpno, fdjlx, fdjbh);
        RETURN 0;
    END IF;
    SELECT * INTO h FROM lsd_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
    FOR l IN SELECT itemno, id, hw, unit_tax, quantity FROM lsd_item
              WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh ORDER BY id, hw, itemno LOOP
        pieces := COALESCE(l.quantity, 0) * GREATEST(COALESCE(l.unit_tax, 1), 1);
        value := user_stock_cost(fcorpno, h.storeno, l.hw, l.id, pieces);
        UPDATE lsd_item SET cb = CASE WHEN COALESCE(quantity, 0) = 0 THEN 0 ELSE round(value / quantity, 4) END
         WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh AND itemno = l.itemno;
        PERFORM user_stock_move(fcorpno, fdjlx, fdjbh, l.itemno, fcorpno, h.storeno, l.hw, l.id, -pieces, -value);
    END LOOP;
    UPDATE lsd_order SET cbje = (SELECT COALESCE(sum(round(COALESCE(i.quantity, 0) * COALESCE(i.cb, 0), 4)), 0)
                                   FROM lsd_item i WHERE i.corpno = fcorpno AND i.djlx = fdjlx AND i.djbh = fdjbh)
     WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
    RETURN 0;
END
$body$
