-- The database maintenance's repair of document headers whose totals are
-- not those of their lines (fheader: BSCARGO, LSD_ORDER, YKD_ORDER,
-- FHD_ORDER, or PDD_ORDER for the count sheets); a header without lines is
-- left alone. Posted documents are repaired too, so it runs as the owner.
-- Answers how many headers changed.
CREATE FUNCTION %s(fheader citext)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    changed integer;
BEGIN
    -- It rewrites posted documents as the owner: the maintenance window's work.
    IF NOT qov_app_right(284, -1) THEN
        RAISE EXCEPTION '对不起，您没有数据库维护的权限' USING ERRCODE = 'QP002';
    END IF;
    CASE lower(fheader)
    WHEN 'bscargo' THEN
        WITH s AS (SELECT corpno, djbh, djlx, sum(COALESCE(amount, 0)) AS famount, sum(COALESCE(quantity, 0)) AS fquantity,
                          sum(COALESCE(quantity, 0) * COALESCE(cb, 0)) AS fcbje
                     FROM bscitems WHERE djlx IN (96, 97, 98, 99, 120, 121) GROUP BY corpno, djbh, djlx)
        UPDATE bscargo h SET subtotal = s.famount, quantity = s.fquantity, cbje = s.fcbje FROM s
         WHERE h.corpno = s.corpno AND h.djbh = s.djbh AND h.djlx = s.djlx
           AND (h.subtotal IS DISTINCT FROM s.famount OR h.quantity IS DISTINCT FROM s.fquantity
                OR (h.djlx IN (98, 99) AND h.cbje IS DISTINCT FROM s.fcbje));
    WHEN 'lsd_order' THEN
        WITH s AS (SELECT corpno, djbh, djlx, sum(COALESCE(amount, 0)) AS famount, sum(COALESCE(quantity, 0)) AS fquantity,
                          sum(COALESCE(quantity, 0) * COALESCE(cb, 0)) AS fcbje,
                          sum(COALESCE(quantity, 0) * COALESCE(ls_price, 0)) AS fxsje
                     FROM lsd_item WHERE djlx = 125 GROUP BY corpno, djbh, djlx)
        UPDATE lsd_order h SET subtotal = s.famount, quantity = s.fquantity, cbje = s.fcbje, xsje = s.fxsje FROM s
         WHERE h.corpno = s.corpno AND h.djbh = s.djbh AND h.djlx = s.djlx
           AND (h.subtotal IS DISTINCT FROM s.famount OR h.quantity IS DISTINCT FROM s.fquantity
                OR COALESCE(h.cbje, 0) <> s.fcbje OR COALESCE(h.xsje, 0) <> s.fxsje);
    WHEN 'ykd_order' THEN
        WITH s AS (SELECT corpno, djbh, djlx, sum(COALESCE(amount, 0)) AS famount, sum(COALESCE(quantity, 0)) AS fquantity
                     FROM ykd_item WHERE djlx = 105 GROUP BY corpno, djbh, djlx)
        UPDATE ykd_order h SET subtotal = s.famount, quantity = s.fquantity FROM s
         WHERE h.corpno = s.corpno AND h.djbh = s.djbh AND h.djlx = s.djlx
           AND (h.subtotal IS DISTINCT FROM s.famount OR h.quantity IS DISTINCT FROM s.fquantity);
    WHEN 'fhd_order' THEN
        WITH s AS (SELECT corpno, djbh, djlx, sum(COALESCE(amount, 0)) AS famount, sum(COALESCE(quantity, 0)) AS fquantity
                     FROM fhd_item WHERE djlx = 122 GROUP BY corpno, djbh, djlx)
        UPDATE fhd_order h SET subtotal = s.famount, quantity = s.fquantity FROM s
         WHERE h.corpno = s.corpno AND h.djbh = s.djbh AND h.djlx = s.djlx
           AND (h.subtotal IS DISTINCT FROM s.famount OR h.quantity IS DISTINCT FROM s.fquantity);
    WHEN 'pdd_order' THEN
        WITH s AS (SELECT corpno, djbh, djlx, sum(COALESCE(quantity, 0)) AS fquantity
                     FROM pdd_item WHERE djlx = 172 GROUP BY corpno, djbh, djlx)
        UPDATE pdd_order h SET quantity = s.fquantity FROM s
         WHERE h.corpno = s.corpno AND h.djbh = s.djbh AND h.djlx = s.djlx AND h.quantity IS DISTINCT FROM s.fquantity;
    ELSE
        RAISE EXCEPTION '对不起，表“%%”没有单据合计的修复', fheader;
    END CASE;
    GET DIAGNOSTICS changed = ROW_COUNT;
    RETURN changed;
END
$body$
