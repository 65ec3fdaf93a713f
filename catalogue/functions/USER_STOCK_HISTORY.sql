-- The stock journal with what the queries ask of each movement: the date of
-- its document (the booking time for the opening stock, which has none),
-- the document's partner and salesperson. One branch per document table, so
-- a condition on the date reaches each table's date index; a plain SQL
-- function, so the planner folds it into each query.
CREATE FUNCTION %s()
RETURNS TABLE (journal_id bigint, corpno integer, djlx integer, djbh citext, itemno integer, stock_corpno integer,
               storeno integer, hw integer, id citext, quantity numeric, amount numeric, orderdate timestamp,
               custno integer, p_s integer)
LANGUAGE sql STABLE AS $body$
    SELECT j.journal_id::bigint, j.corpno, j.djlx, j.djbh, j.itemno, j.stock_corpno, j.storeno, j.hw, j.id,
           j.quantity, j.amount, d.orderdate, d.custno, d.p_s
      FROM bscargo d JOIN stock_journal j ON j.corpno = d.corpno AND j.djlx = d.djlx AND j.djbh = d.djbh
    UNION ALL
    SELECT j.journal_id::bigint, j.corpno, j.djlx, j.djbh, j.itemno, j.stock_corpno, j.storeno, j.hw, j.id,
           j.quantity, j.amount, d.orderdate, d.custno, d.p_s
      FROM lsd_order d JOIN stock_journal j ON j.corpno = d.corpno AND j.djlx = d.djlx AND j.djbh = d.djbh
    UNION ALL
    SELECT j.journal_id::bigint, j.corpno, j.djlx, j.djbh, j.itemno, j.stock_corpno, j.storeno, j.hw, j.id,
           j.quantity, j.amount, d.orderdate, NULL::integer, d.p_s
      FROM ykd_order d JOIN stock_journal j ON j.corpno = d.corpno AND j.djlx = d.djlx AND j.djbh = d.djbh
    UNION ALL
    SELECT j.journal_id::bigint, j.corpno, j.djlx, j.djbh, j.itemno, j.stock_corpno, j.storeno, j.hw, j.id,
           j.quantity, j.amount, d.orderdate, NULL::integer, d.p_s
      FROM fhd_order d JOIN stock_journal j ON j.corpno = d.corpno AND j.djlx = d.djlx AND j.djbh = d.djbh
    UNION ALL
    SELECT j.journal_id::bigint, j.corpno, j.djlx, j.djbh, j.itemno, j.stock_corpno, j.storeno, j.hw, j.id,
           j.quantity, j.amount, d.orderdate, NULL::integer, d.p_s
      FROM pdd_order d JOIN stock_journal j ON j.corpno = d.corpno AND j.djlx = d.djlx AND j.djbh = d.djbh
    UNION ALL
    SELECT j.journal_id::bigint, j.corpno, j.djlx, j.djbh, j.itemno, j.stock_corpno, j.storeno, j.hw, j.id,
           j.quantity, j.amount, j.cz_date, NULL::integer, NULL::integer
      FROM stock_journal j
     WHERE j.djlx = 0
$body$
