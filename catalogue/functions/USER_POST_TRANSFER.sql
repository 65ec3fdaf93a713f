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
    n integer;
    items integer[];
    from_places integer[];
    to_places integer[];
    goods citext[];
    pieces numeric[];
    costs numeric[];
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
    -- Both line tables in one statement, planned once per session: the
    -- type's condition leaves the other table out.
    SELECT array_agg(l.itemno), array_agg(l.hw), array_agg(l.hw1), array_agg(l.id), array_agg(-l.pieces),
           array_agg(l.cb)
      INTO items, from_places, to_places, goods, pieces, costs
      FROM (SELECT y.itemno, y.hw, y.hw1, y.id, COALESCE(y.cb, 0) AS cb,
                   COALESCE(y.quantity, 0) * GREATEST(COALESCE(y.unit_tax, 1), 1) AS pieces
              FROM ykd_item y WHERE fdjlx = 105 AND y.corpno = fcorpno AND y.djlx = fdjlx AND y.djbh = fdjbh
            UNION ALL
            SELECT f.itemno, f.hw, f.hw1, f.id, COALESCE(f.cb, 0),
                   COALESCE(f.quantity, 0) * GREATEST(COALESCE(f.unit_tax, 1), 1)
              FROM fhd_item f WHERE fdjlx = 122 AND f.corpno = fcorpno AND f.djlx = fdjlx AND f.djbh = fdjbh
             ORDER BY 1) l;
    IF items IS NULL THEN
        RETURN 0;
    END IF;
    n := cardinality(items);
    -- Every place of both sides locked at once, in key order: two opposite
    -- transfers wait for each other instead of deadlocking.
    PERFORM user_stock_lock(array_fill(from_corp, ARRAY[n]) || array_fill(to_corp, ARRAY[n]),
                            array_fill(from_store, ARRAY[n]) || array_fill(to_store, ARRAY[n]),
                            from_places || to_places, goods || goods);
    -- The source at its average, which becomes the lines' CB; the target
    -- receives what left the source.
    PERFORM user_stock_moves(fcorpno, fdjlx, fdjbh, line_table, items, array_fill(from_corp, ARRAY[n]),
                             array_fill(from_store, ARRAY[n]), from_places, goods, pieces,
                             array_fill(NULL::numeric, ARRAY[n]), costs, true, array_fill(to_corp, ARRAY[n]),
                             array_fill(to_store, ARRAY[n]), to_places);
    RETURN 0;
END
$body$
