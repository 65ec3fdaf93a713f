-- Works out again whether a source document in BSCARGO is settled (P2) and
-- invoiced (P3), from the posted settlements and invoices on it: settled
-- when SFKJE (SKFPJE) reaches SUBTOTAL, or at once when a posted one of
-- manual closing (JQFS 1) puts an amount above 0 on it. Worked out after
-- every posting and taking back, so taking back restores the marks.
CREATE FUNCTION %s(fcorpno integer, fdjlx integer, fdjbh citext)
RETURNS void
LANGUAGE plpgsql AS $body$
BEGIN
    UPDATE bscargo b SET
        p2 = CASE WHEN EXISTS (SELECT 1 FROM sfk_item i JOIN sfk_order o
                                   ON o.corpno = i.corpno AND o.djlx = i.djlx AND o.djbh = i.djbh
                                WHERE i.link_ocorpno = b.corpno AND i.link_odjlx = b.djlx AND i.link_odjbh = b.djbh
                                  AND o.state = 1
                                  AND ((o.jqfs = 1 AND i.amount > 0) OR b.sfkje >= COALESCE(b.subtotal, 0)))
                  THEN 1 ELSE 0 END,
        p3 = CASE WHEN EXISTS (SELECT 1 FROM skfp_item i JOIN skfp_order o
                                   ON o.corpno = i.corpno AND o.djlx = i.djlx AND o.djbh = i.djbh
                                WHERE i.link_ocorpno = b.corpno AND i.link_odjlx = b.djlx AND i.link_odjbh = b.djbh
                                  AND o.state = 1
                                  AND ((o.jqfs = 1 AND i.amount > 0) OR b.skfpje >= COALESCE(b.subtotal, 0)))
                  THEN 1 ELSE 0 END
     WHERE b.corpno = fcorpno AND b.djlx = fdjlx AND b.djbh = fdjbh;
END
$body$
