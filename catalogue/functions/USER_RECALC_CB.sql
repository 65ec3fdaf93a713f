-- Rebuilds the stock (CURRENTS QUANTITY and AMOUNT) of every company from
-- the stock journal, which holds the opening entries and every posted
-- document's movements; a place without movements holds nothing. Then the
-- order lines' delivered quantities and the orders' completion. Answers how
-- many stock rows it changed.
CREATE FUNCTION %s(OUT fcount integer)
LANGUAGE plpgsql SECURITY DEFINER AS $body$
BEGIN
    -- A rebuild of everybody's figures: the maintenance window's work.
    IF NOT qov_app_right(284, -1) THEN
        RAISE EXCEPTION '对不起，您没有数据库维护的权限' USING ERRCODE = 'QP002';
    END IF;
    fcount := user_recalc_stock(NULL, NULL);
    UPDATE orderitm i SET crksl = COALESCE(d.quantity, 0)
      FROM orderitm o
      LEFT JOIN (SELECT l.link_ocorpno, l.link_odjlx, l.link_odjbh, l.link_oitemno, sum(COALESCE(l.quantity, 0)) AS quantity
                   FROM bscitems l JOIN bscargo h ON h.corpno = l.corpno AND h.djlx = l.djlx AND h.djbh = l.djbh
                  WHERE h.state = 1 AND ((h.djlx = 96 AND l.link_odjlx = 89) OR (h.djlx = 98 AND l.link_odjlx = 92))
                  GROUP BY l.link_ocorpno, l.link_odjlx, l.link_odjbh, l.link_oitemno) d
        ON d.link_ocorpno = o.corpno AND d.link_odjlx = o.djlx AND d.link_odjbh = o.djbh AND d.link_oitemno = o.itemno
     WHERE i.corpno = o.corpno AND i.djlx = o.djlx AND i.djbh = o.djbh AND i.itemno = o.itemno
       AND i.crksl IS DISTINCT FROM COALESCE(d.quantity, 0);
    UPDATE orders o SET p1 = CASE WHEN EXISTS (SELECT 1 FROM orderitm i
                                                 WHERE i.corpno = o.corpno AND i.djlx = o.djlx AND i.djbh = o.djbh
                                                   AND i.crksl < COALESCE(i.quantity, 0)) THEN 0 ELSE 1 END
     WHERE EXISTS (SELECT 1 FROM orderitm i WHERE i.corpno = o.corpno AND i.djlx = o.djlx AND i.djbh = o.djbh);
END
$body$
