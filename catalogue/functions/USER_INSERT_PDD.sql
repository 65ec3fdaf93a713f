-- Takes the counted quantities of stock-taking fcorpno/fdjbh from its count
-- sheets (type 172, LINK_DJBH): every line's SHOW_QUANTITY becomes the sum
-- counted for its goods and location (0 when none was counted), goods counted
-- but not in the book get a line of their own with book stock 0 at the
-- place's average cost (else the purchase price), the differences
-- YK_QUANTITY and YK_AMOUNT follow, and the header's SUBTOTAL and QUANTITY
-- are their sums. Answers how many lines it wrote.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, OUT fcount integer)
LANGUAGE plpgsql AS $body$
DECLARE
    store integer;
    updated integer;
    added integer;
    last_item integer;
BEGIN
    SELECT storeno INTO store FROM pdd_order WHERE corpno = fcorpno AND djlx = 123 AND djbh = fdjbh FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION '对不起，盘点单“%%”不存在', fdjbh;
    END IF;
    UPDATE pdd_item p
       SET show_quantity = COALESCE((SELECT sum(COALESCE(i.quantity, 0) * GREATEST(COALESCE(i.unit_tax, 1), 1))
                                       FROM pdd_order o JOIN pdd_item i
                                         ON i.corpno = o.corpno AND i.djlx = o.djlx AND i.djbh = o.djbh
                                      WHERE o.corpno = fcorpno AND o.djlx = 172 AND o.link_djbh = fdjbh
                                        AND i.id = p.id AND COALESCE(i.hw, -1) = COALESCE(p.hw, -1)), 0)
                           / GREATEST(COALESCE(p.unit_tax, 1), 1)
     WHERE p.corpno = fcorpno AND p.djlx = 123 AND p.djbh = fdjbh;
    GET DIAGNOSTICS updated = ROW_COUNT;

    SELECT COALESCE(max(itemno), 0) INTO last_item FROM pdd_item WHERE corpno = fcorpno AND djlx = 123 AND djbh = fdjbh;
    INSERT INTO pdd_item (corpno, djlx, djbh, itemno, id, spmc, unitname, unit_tax, quantity, price, amount, ls_price,
                          hw, show_quantity)
    SELECT fcorpno, 123, fdjbh, last_item + row_number() OVER (ORDER BY c.id, c.hw), c.id, g.name, g.unitname,
           GREATEST(COALESCE(g.unittax, 1), 1), 0,
           COALESCE((SELECT round(s.amount / s.quantity, 4) FROM currents s
                      WHERE s.corpno = fcorpno AND s.storeno = store AND s.hw = c.hw AND s.id = c.id
                        AND s.quantity > 0), get_ydj(fcorpno, 1, c.id)),
           0, get_ydj(fcorpno, 3, c.id), c.hw, c.pieces / GREATEST(COALESCE(g.unittax, 1), 1)
      FROM (SELECT i.id, COALESCE(i.hw, -1) AS hw, sum(COALESCE(i.quantity, 0) * GREATEST(COALESCE(i.unit_tax, 1), 1)) AS pieces
              FROM pdd_order o JOIN pdd_item i ON i.corpno = o.corpno AND i.djlx = o.djlx AND i.djbh = o.djbh
             WHERE o.corpno = fcorpno AND o.djlx = 172 AND o.link_djbh = fdjbh
             GROUP BY i.id, COALESCE(i.hw, -1)) c
      LEFT JOIN cargo g ON g.id = c.id
     WHERE NOT EXISTS (SELECT 1 FROM pdd_item p
                        WHERE p.corpno = fcorpno AND p.djlx = 123 AND p.djbh = fdjbh
                          AND p.id = c.id AND COALESCE(p.hw, -1) = c.hw);
    GET DIAGNOSTICS added = ROW_COUNT;

    UPDATE pdd_item
       SET yk_quantity = COALESCE(show_quantity, 0) - COALESCE(quantity, 0),
           yk_amount = round(COALESCE(show_quantity, 0) * GREATEST(COALESCE(unit_tax, 1), 1) * COALESCE(price, 0)
                             - COALESCE(amount, 0), 4)
     WHERE corpno = fcorpno AND djlx = 123 AND djbh = fdjbh;
    UPDATE pdd_order
       SET subtotal = (SELECT COALESCE(sum(yk_amount), 0) FROM pdd_item
                        WHERE corpno = fcorpno AND djlx = 123 AND djbh = fdjbh),
           quantity = (SELECT COALESCE(sum(yk_quantity), 0) FROM pdd_item
                        WHERE corpno = fcorpno AND djlx = 123 AND djbh = fdjbh)
     WHERE corpno = fcorpno AND djlx = 123 AND djbh = fdjbh;
    fcount := updated + added;
END
$body$
