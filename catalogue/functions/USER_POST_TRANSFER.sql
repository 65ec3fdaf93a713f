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
BEGIN
    IF fdjlx NOT IN (105, 122) THEN
        RAISE EXCEPTION '对不起，单据类型“%%”不是调拨单据', fdjlx;
    END IF;
    PERFORM user_dj_begin(header_table, fcorpno, fdjbh, fdjlx, ffx, fuserid);
    IF ffx = -1 THEN
        PERFORM user_stock_undo(fcorpno, fdjlx, fdjbh, line_table);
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
    -- Every place of both sides locked at once, in key order: two opposite
    -- transfers wait for each other instead of deadlocking.
    EXECUTE format('SELECT user_stock_lock(array_agg($4) || array_agg($6), array_agg($5) || array_agg($7),'
                   ' array_agg(hw) || array_agg(hw1), array_agg(id) || array_agg(id))'
                   ' FROM %%I WHERE corpno = $1 AND djlx = $2 AND djbh = $3', line_table)
        USING fcorpno, fdjlx, fdjbh, from_corp, from_store, to_corp, to_store;
    -- The source at its average, which becomes the lines' CB; the target
    -- receives what left the source.
    EXECUTE format('SELECT user_stock_moves($1, $2, $3, $8, array_agg(l.itemno), array_agg($4), array_agg($5),'
                   ' array_agg(l.hw), array_agg(l.id), array_agg(-l.pieces), array_agg(NULL::numeric), array_agg(l.cb),'
                   ' true)'
                   ' FROM (SELECT itemno, hw, id, COALESCE(cb, 0) AS cb,'
                   '         COALESCE(quantity, 0) * GREATEST(COALESCE(unit_tax, 1), 1) AS pieces'
                   '       FROM %%I WHERE corpno = $1 AND djlx = $2 AND djbh = $3 ORDER BY itemno) l', line_table)
        USING fcorpno, fdjlx, fdjbh, from_corp, from_store, to_corp, to_store, line_table;
    -- Each source row finds its line by key: the document's fresh rows have
    -- no statistics, and a join of them pairs every line with every row.
    EXECUTE format('SELECT user_stock_moves($1, $2, $3, NULL, array_agg(j.itemno), array_agg($6), array_agg($7),'
                   ' array_agg((SELECT l.hw1 FROM %%I l WHERE l.corpno = $1 AND l.djlx = $2 AND l.djbh = $3'
                   '  AND l.itemno = j.itemno)), array_agg(j.id), array_agg(-j.quantity), array_agg(-j.amount),'
                   ' array_agg(NULL::numeric), true)'
                   ' FROM stock_journal j WHERE j.corpno = $1 AND j.djlx = $2 AND j.djbh = $3'
                   '  AND j.stock_corpno = $4 AND j.storeno = $5', line_table)
        USING fcorpno, fdjlx, fdjbh, from_corp, from_store, to_corp, to_store;
    RETURN 0;
END
$body$
