-- The one writer of stock movements: books fqty pieces (negative: out) worth
-- famount of goods fid at company fstockcorp, store fstoreno, location fhw
-- for line fitemno of document fcorpno/fdjlx/fdjbh, in the journal and in
-- CURRENTS by the same figures. Negative stock is refused as
-- USER_STOCK_APPLY says. The journal is what taking back and the
-- recalculation work from, so every posting books through here.
CREATE FUNCTION %s(fcorpno integer, fdjlx integer, fdjbh citext, fitemno integer, fstockcorp integer,
                   fstoreno integer, fhw integer, fid citext, fqty numeric, famount numeric)
RETURNS void
LANGUAGE plpgsql AS $body$
BEGIN
    IF fid IS NULL OR fid = '' THEN
        RAISE EXCEPTION '对不起，单据“%%”的第%%行没有商品', fdjbh, fitemno;
    END IF;
    IF fstoreno IS NULL OR fstoreno < 0 THEN
        RAISE EXCEPTION '对不起，单据“%%”没有指定库房', fdjbh;
    END IF;
    IF COALESCE(fqty, 0) = 0 AND COALESCE(famount, 0) = 0 THEN
        RETURN;
    END IF;
    PERFORM user_stock_apply(fstockcorp, fstoreno, COALESCE(fhw, -1), fid, COALESCE(fqty, 0), COALESCE(famount, 0),
                             '出库');
    INSERT INTO stock_journal (corpno, djlx, djbh, itemno, stock_corpno, storeno, hw, id, quantity, amount)
    VALUES (fcorpno, fdjlx, fdjbh, COALESCE(fitemno, 0), fstockcorp, fstoreno, COALESCE(fhw, -1), fid,
            COALESCE(fqty, 0), COALESCE(famount, 0));
END
$body$
