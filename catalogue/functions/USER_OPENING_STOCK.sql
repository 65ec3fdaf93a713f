-- Sets the opening stock of goods fid at company fcorpno, store fstoreno and
-- location fhw to fqcsl pieces worth fqcje. The opening is the journal's
-- type 0 entry of that place: only the difference to what the journal holds
-- for it is booked, so documents posted meanwhile stay counted and a stock
-- rebuild keeps the opening. QCSL/QCJE take the new figures, YWSL/YWJE what
-- everything else moved; a place left with no opening and no stock loses
-- its row.
CREATE FUNCTION %s(fcorpno integer, fstoreno integer, fhw integer, fid citext, fqcsl numeric, fqcje numeric)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    place_hw integer := COALESCE(fhw, -1);
    new_qty numeric := COALESCE(fqcsl, 0);
    new_amount numeric := COALESCE(fqcje, 0);
    old_qty numeric;
    old_amount numeric;
BEGIN
    -- The opening-stock window's right, for the company logged on with.
    IF NOT qov_app_right(262, 9) THEN
        RAISE EXCEPTION '对不起，您没有录入期初库存的权限' USING ERRCODE = 'QP002';
    END IF;
    IF NOT qov_app_company(fcorpno) THEN
        RAISE EXCEPTION '对不起，您不是用这个公司身份登录，不能录入它的期初库存' USING ERRCODE = 'QP002';
    END IF;
    IF fid IS NULL OR fid = '' THEN
        RAISE EXCEPTION '对不起，没有指定商品';
    END IF;
    IF fstoreno IS NULL OR NOT EXISTS (SELECT 1 FROM allstore WHERE corpno = fcorpno AND storeno = fstoreno
                                                                AND treeno = 1) THEN
        RAISE EXCEPTION '对不起，没有指定库房';
    END IF;
    IF place_hw <> -1 AND NOT EXISTS (SELECT 1 FROM allstore WHERE corpno = fcorpno AND storeno = place_hw
                                                               AND treeno = 2 AND up_no = fstoreno) THEN
        RAISE EXCEPTION '对不起，货位“%%”不是这个库房的货位', place_hw;
    END IF;
    -- The stock row is the lock: two entries for one place wait for each other.
    INSERT INTO currents (corpno, storeno, hw, id) VALUES (fcorpno, fstoreno, place_hw, fid)
    ON CONFLICT (corpno, storeno, hw, id) DO NOTHING;
    PERFORM 1 FROM currents
      WHERE corpno = fcorpno AND storeno = fstoreno AND hw = place_hw AND id = fid FOR UPDATE;
    SELECT COALESCE(sum(quantity), 0), COALESCE(sum(amount), 0) INTO old_qty, old_amount
      FROM stock_journal
     WHERE djlx = 0 AND stock_corpno = fcorpno AND storeno = fstoreno AND hw = place_hw AND id = fid;
    PERFORM user_stock_move(fcorpno, 0, '期初', 0, fcorpno, fstoreno, place_hw, fid, new_qty - old_qty,
                            new_amount - old_amount);
    UPDATE currents
       SET qcsl = new_qty, qcje = new_amount,
           ywsl = COALESCE(quantity, 0) - new_qty, ywje = COALESCE(amount, 0) - new_amount
     WHERE corpno = fcorpno AND storeno = fstoreno AND hw = place_hw AND id = fid;
    DELETE FROM currents
     WHERE corpno = fcorpno AND storeno = fstoreno AND hw = place_hw AND id = fid
       AND COALESCE(quantity, 0) = 0 AND COALESCE(amount, 0) = 0 AND qcsl = 0 AND qcje = 0;
END
$body$
