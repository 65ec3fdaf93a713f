-- Posting of transfers: between stores of one company (105, YKD_*: from
-- STORENO, location HW to STORENO2, location HW1) and between companies
-- (122, FHD_*: from CORPNO1/STORENO1 to CORPNO2/STORENO2). The goods leave at
-- the moving average of their source, which becomes the line's CB, and the
-- target receives exactly that value.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
DECLARE
    between_companies boolean := fdjlx = 122;
    header_table text := CASE WHEN fdjlx = 122 THEN 'fhd_order' ELSE 'ykd_order' END;
    line_table text := CASE WHEN fdjlx = 122 THEN 'fhd_item' ELSE 'ykd_item' END;
    from_corp integer;
    from_store integer;
    to_corp integer;
    to_store integer;
    l record;
    pieces numeric;
    value numeric;
BEGIN
    IF fdjlx NOT IN (105, 122) THEN
        RAISE EXCEPTION '对不起，单据类型“%%”不是调拨单据', fdjlx;
    END IF;
    PERFORM user_dj_begin(header_table, fcorpno, fdjbh, fdjlx, ffx, fuserid);
    IF ffx = -1 THEN
        PERFORM user_stock_undo(fcorpno, fdjlx, fdjbh);
        RETURN 0;
    END IF;
    IF between_companies THEN
        SELECT corpno1, storeno1, corpno2, storeno2 INTO from_corp, from_store, to_corp, to_store
          FROM fhd_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
        -- An unchosen company is stored as -1, which no stock may be booked to.
        IF from_corp IS NULL OR NOT EXISTS (SELECT 1 FROM corp WHERE corpno = from_corp) THEN
            RAISE EXCEPTION '对不起，单据“%%”的调出公司不存在', fdjbh;
        END IF;
        IF to_corp IS NULL OR NOT EXISTS (SELECT 1 FROM corp WHERE corpno = to_corp) THEN
            RAISE EXCEPTION '对不起，单据“%%”的调入公司不存在', fdjbh;
        END IF;
        IF from_corp = to_corp THEN
            RAISE EXCEPTION '对不起，单据“%%”的收货公司和发货公司不能一样', fdjbh;
        END IF;
    ELSE
        SELECT fcorpno, storeno, fcorpno, storeno2 INTO from_corp, from_store, to_corp, to_store
          FROM ykd_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
        IF from_store = to_store THEN
            RAISE EXCEPTION '对不起，单据“%%”的出库房和入库房不能一致', fdjbh;
        END IF;
    END IF;
    FOR l IN EXECUTE format('SELECT itemno, id, hw, hw1, quantity, unit_tax FROM %%I'
                            ' WHERE corpno = $1 AND djlx = $2 AND djbh = $3 ORDER BY id, hw, itemno', line_table)
                 USING fcorpno, fdjlx, fdjbh LOOP
        pieces := COALESCE(l.quantity, 0) * GREATEST(COALESCE(l.unit_tax, 1), 1);
        value := user_stock_cost(from_corp, from_store, l.hw, l.id, pieces);
        PERFORM user_stock_move(fcorpno, fdjlx, fdjbh, l.itemno, from_corp, from_store, l.hw, l.id, -pieces, -value);
        PERFORM user_stock_move(fcorpno, fdjlx, fdjbh, l.itemno, to_corp, to_store, l.hw1, l.id, pieces, value);
    END LOOP;
    -- Each line's cost is what left its source (the sides differ in store or
    -- company), written for all lines at once instead of a statement a line.
    EXECUTE format('UPDATE %%I i SET cb = CASE WHEN COALESCE(i.quantity, 0) = 0 THEN 0'
                   ' ELSE round(COALESCE(j.value, 0) / i.quantity, 4) END'
                   ' FROM %%I l LEFT JOIN (SELECT itemno, -sum(amount) AS value FROM stock_journal'
                   '   WHERE corpno = $1 AND djlx = $2 AND djbh = $3 AND stock_corpno = $4 AND storeno = $5'
                   '   GROUP BY itemno) j ON j.itemno = l.itemno'
                   ' WHERE l.corpno = $1 AND l.djlx = $2 AND l.djbh = $3'
                   '   AND i.corpno = l.corpno AND i.djlx = l.djlx AND i.djbh = l.djbh AND i.itemno = l.itemno',
                   line_table, line_table)
        USING fcorpno, fdjlx, fdjbh, from_corp, from_store;
    RETURN 0;
END
$body$
