-- The database maintenance's repair of document headers whose totals are
-- not those of their lines (fheader: BSCARGO, LSD_ORDER, YKD_ORDER,
-- FHD_ORDER, or PDD_ORDER for the count sheets); a header without lines is
-- left alone. Posted documents are repaired too, so it runs as the owner.
-- The cost total CBJE of deliveries 98, sales returns 99 and retail bills
-- is what posting books it as: on a posted document the sum of its stock
-- journal, so a figure the journal agrees with is never rewritten (and one
-- posted before the journal kept its rows is left as it is); before posting
-- the lines' cost per piece, rounded per line as posting rounds. Other types
-- keep their CBJE. Answers how many headers changed.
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
                          sum(user_round(COALESCE(quantity, 0) * GREATEST(COALESCE(unit_tax, 1), 1) * COALESCE(cb, 0)))
                              AS fcost
                     FROM bscitems WHERE djlx IN (96, 97, 98, 99, 120, 121) GROUP BY corpno, djbh, djlx),
        j AS (SELECT corpno, djbh, djlx, sum(CASE WHEN djlx = 99 THEN amount ELSE -amount END) AS fbooked
                FROM stock_journal WHERE djlx IN (98, 99) GROUP BY corpno, djbh, djlx),
        t AS (SELECT s.*, CASE WHEN s.djlx NOT IN (98, 99) THEN h.cbje
                               WHEN h.state <> 0 THEN COALESCE(j.fbooked, h.cbje)
                               ELSE s.fcost END AS fcbje
                FROM s JOIN bscargo h ON h.corpno = s.corpno AND h.djbh = s.djbh AND h.djlx = s.djlx
                LEFT JOIN j ON j.corpno = s.corpno AND j.djbh = s.djbh AND j.djlx = s.djlx)
        UPDATE bscargo h SET subtotal = t.famount, quantity = t.fquantity, cbje = t.fcbje FROM t
         WHERE h.corpno = t.corpno AND h.djbh = t.djbh AND h.djlx = t.djlx
           AND (h.subtotal IS DISTINCT FROM t.famount OR h.quantity IS DISTINCT FROM t.fquantity
                OR h.cbje IS DISTINCT FROM t.fcbje);
    WHEN 'lsd_order' THEN
        WITH s AS (SELECT corpno, djbh, djlx, sum(COALESCE(amount, 0)) AS famount, sum(COALESCE(quantity, 0)) AS fquantity,
                          sum(user_round(COALESCE(quantity, 0) * GREATEST(COALESCE(unit_tax, 1), 1) * COALESCE(cb, 0)))
                              AS fcost,
                          sum(COALESCE(quantity, 0) * COALESCE(ls_price, 0)) AS fxsje
                     FROM lsd_item WHERE djlx = 125 GROUP BY corpno, djbh, djlx),
        j AS (SELECT corpno, djbh, djlx, -sum(amount) AS fbooked
                FROM stock_journal WHERE djlx = 125 GROUP BY corpno, djbh, djlx),
        t AS (SELECT s.*, CASE WHEN h.state <> 0 THEN COALESCE(j.fbooked, h.cbje, 0) ELSE s.fcost END AS fcbje
                FROM s JOIN lsd_order h ON h.corpno = s.corpno AND h.djbh = s.djbh AND h.djlx = s.djlx
                LEFT JOIN j ON j.corpno = s.corpno AND j.djbh = s.djbh AND j.djlx = s.djlx)
        UPDATE lsd_order h SET subtotal = t.famount, quantity = t.fquantity, cbje = t.fcbje, xsje = t.fxsje FROM t
         WHERE h.corpno = t.corpno AND h.djbh = t.djbh AND h.djlx = t.djlx
           AND (h.subtotal IS DISTINCT FROM t.famount OR h.quantity IS DISTINCT FROM t.fquantity
                OR COALESCE(h.cbje, 0) <> t.fcbje OR COALESCE(h.xsje, 0) <> t.fxsje);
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
