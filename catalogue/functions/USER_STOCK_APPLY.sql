-- Changes the stock of one goods item at one store and location by fqty
-- pieces and famount, and answers the new quantity. A change that takes the
-- stock below zero is refused unless the stock's company allows negative
-- stock (CORP.FKC = 1); fwhat says what was refused ("出库", "反审核").
CREATE FUNCTION %s(fstockcorp integer, fstoreno integer, fhw integer, fid citext, fqty numeric, famount numeric,
                   fwhat text)
RETURNS numeric
LANGUAGE plpgsql AS $body$
DECLARE
    now_qty numeric;
    store_name text;
    place_name text;
BEGIN
    INSERT INTO currents AS c (corpno, storeno, hw, id, quantity, amount)
    VALUES (fstockcorp, fstoreno, fhw, fid, fqty, famount)
    ON CONFLICT (corpno, storeno, hw, id) DO UPDATE
        SET quantity = COALESCE(c.quantity, 0) + excluded.quantity, amount = COALESCE(c.amount, 0) + excluded.amount
    RETURNING c.quantity INTO now_qty;
    IF fqty < 0 AND now_qty < 0
       AND NOT EXISTS (SELECT 1 FROM corp WHERE corpno = fstockcorp AND COALESCE(fkc, 0) = 1) THEN
        SELECT description INTO store_name FROM allstore WHERE corpno = fstockcorp AND storeno = fstoreno;
        IF fhw = -1 THEN
            place_name := '默认货位';
        ELSE
            SELECT description INTO place_name FROM allstore WHERE corpno = fstockcorp AND storeno = fhw;
        END IF;
        RAISE EXCEPTION '对不起，商品“%%”在库房“%%”货位“%%”的库存不足（还差%%），不能%%', fid,
            COALESCE(store_name, fstoreno::text), COALESCE(place_name, fhw::text), trim_scale(-now_qty), fwhat;
    END IF;
    RETURN now_qty;
END
$body$
