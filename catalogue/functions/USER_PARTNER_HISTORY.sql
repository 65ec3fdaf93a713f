-- What each posted document did to a partner's balance, as
-- USER_RECALC_BALANCES adds it up: for suppliers (fsupplier) the payable
-- YFYE, for customers the receivable YSYE. The statements of account and
-- the ageing read it, so their closing figures are the partners' balances.
CREATE FUNCTION %s(fsupplier boolean)
RETURNS TABLE (corpno integer, custno integer, djlx integer, djbh citext, orderdate timestamp, amount numeric,
               memo citext)
LANGUAGE sql STABLE AS $body$
    SELECT g.corpno, g.custno, g.djlx, g.djbh, g.orderdate,
           CASE WHEN g.djlx IN (96, 98) THEN 1 ELSE -1 END * COALESCE(g.subtotal, 0), g.memo
      FROM bscargo g
     WHERE g.state = 1 AND g.djlx = ANY (CASE WHEN fsupplier THEN ARRAY[96, 97] ELSE ARRAY[98, 99] END)
    UNION ALL
    SELECT s.corpno, s.custno, s.djlx, s.djbh, s.orderdate,
           CASE WHEN s.djlx IN (106, 107) THEN -(COALESCE(s.subtotal, 0) + COALESCE(s.yfk, 0))
                ELSE COALESCE(s.subtotal, 0) END, s.memo
      FROM sfk_order s
     WHERE s.state = 1 AND s.djlx = ANY (CASE WHEN fsupplier THEN ARRAY[106, 109] ELSE ARRAY[107, 108] END)
$body$
