-- Sets CURRENTS to the sums of the stock journal, for one store of one
-- company or (both NULL) everywhere. Answers how many rows changed.
CREATE FUNCTION %s(fcorpno integer, fstoreno integer)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    written integer;
    cleared integer;
BEGIN
    -- A posting still open has journal rows this rebuild cannot see, and its
    -- stock would be overwritten: wait for those, and hold new ones off until
    -- the rebuild commits. Stock before journal, the order postings take.
    LOCK TABLE currents, stock_journal IN SHARE ROW EXCLUSIVE MODE;
    INSERT INTO currents AS c (corpno, storeno, hw, id, quantity, amount)
    SELECT stock_corpno, storeno, hw, id, sum(quantity), sum(amount) FROM stock_journal
     WHERE (fcorpno IS NULL OR stock_corpno = fcorpno) AND (fstoreno IS NULL OR storeno = fstoreno)
     GROUP BY stock_corpno, storeno, hw, id
    ON CONFLICT (corpno, storeno, hw, id) DO UPDATE SET quantity = excluded.quantity, amount = excluded.amount
     WHERE c.quantity IS DISTINCT FROM excluded.quantity OR c.amount IS DISTINCT FROM excluded.amount;
    GET DIAGNOSTICS written = ROW_COUNT;
    UPDATE currents c SET quantity = 0, amount = 0
     WHERE (fcorpno IS NULL OR c.corpno = fcorpno) AND (fstoreno IS NULL OR c.storeno = fstoreno)
       AND (c.quantity IS DISTINCT FROM 0 OR c.amount IS DISTINCT FROM 0)
       AND NOT EXISTS (SELECT 1 FROM stock_journal j
                        WHERE j.stock_corpno = c.corpno AND j.storeno = c.storeno AND j.hw = c.hw AND j.id = c.id);
    GET DIAGNOSTICS cleared = ROW_COUNT;
    RETURN written + cleared;
END
$body$
