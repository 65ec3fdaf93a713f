-- The stock journal with what the queries ask of each movement: the date of
-- its document (the booking time for the opening stock, which has none),
-- the document's partner and salesperson. A plain SQL function, so the
-- planner folds it into each query and uses the journal's indexes.
CREATE FUNCTION %s()
RETURNS TABLE (journal_id bigint, corpno integer, djlx integer, djbh citext, itemno integer, stock_corpno integer, storeno integer,
               hw integer, id citext, quantity numeric, amount numeric, orderdate timestamp, custno integer,
               p_s integer)
LANGUAGE sql STABLE AS $body$
    SELECT j.journal_id::bigint, j.corpno, j.djlx, j.djbh, j.itemno, j.stock_corpno, j.storeno, j.hw, j.id, j.quantity, j.amount,
           COALESCE(d.orderdate, j.cz_date), d.custno, d.p_s
      FROM stock_journal j
      LEFT JOIN (SELECT corpno, djlx, djbh, orderdate, custno, p_s FROM bscargo
                 UNION ALL SELECT corpno, djlx, djbh, orderdate, NULL::integer, p_s FROM ykd_order
                 UNION ALL SELECT corpno, djlx, djbh, orderdate, NULL::integer, p_s FROM fhd_order
                 UNION ALL SELECT corpno, djlx, djbh, orderdate, NULL::integer, p_s FROM pdd_order
                 UNION ALL SELECT corpno, djlx, djbh, orderdate, custno, p_s FROM lsd_order) d
        ON d.corpno = j.corpno AND d.djlx = j.djlx AND d.djbh = j.djbh
$body$
