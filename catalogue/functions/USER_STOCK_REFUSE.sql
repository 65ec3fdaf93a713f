-- The refusal of a place that USER_STOCK_APPLY or USER_STOCK_MOVES found
-- wrong after moving its stock: fshort, stock taken below zero; else, when
-- taking back, a value left without pieces or a negative value with pieces.
-- Names the store and location as the user knows them.
CREATE FUNCTION %s(fstockcorp integer, fstoreno integer, fhw integer, fid citext, fquantity numeric,
                   famount numeric, fshort boolean, ftakingback boolean)
RETURNS void
LANGUAGE plpgsql AS $body$
DECLARE
    store_name text;
    place_name text;
BEGIN
    SELECT description INTO store_name FROM allstore WHERE corpno = fstockcorp AND storeno = fstoreno;
    IF fhw = -1 THEN
        place_name := '默认货位';
    ELSE
        SELECT description INTO place_name FROM allstore WHERE corpno = fstockcorp AND storeno = fhw;
    END IF;
    IF fshort THEN
        RAISE EXCEPTION '对不起，商品“%%”在库房“%%”货位“%%”的库存不足（还差%%），不能%%', fid,
            COALESCE(store_name, fstoreno::text), COALESCE(place_name, fhw::text), trim_scale(-fquantity),
            CASE WHEN ftakingback THEN '反审核' ELSE '出库' END;
    END IF;
    RAISE EXCEPTION '对不起，商品“%%”在库房“%%”货位“%%”的库存已经出库，反审核后将剩下数量%%、金额%%，不能反审核', fid, COALESCE(store_name, fstoreno::text),
        COALESCE(place_name, fhw::text), trim_scale(fquantity), trim_scale(famount);
END
$body$
