-- Rebuilds the customers' balances from the posted documents: the
-- receivable YSYE (deliveries less returns, receipts with the advance used,
-- refunds), the advance YUSYE (advances less what receipts used) and the
-- invoices due YKFPYE (deliveries less returns, invoices, return invoices);
-- then what the receipts and invoices put on the deliveries and returns. The
-- opening balances are the user's figures and stay. Answers how many
-- customers changed.
CREATE FUNCTION %s(OUT fcount integer)
LANGUAGE plpgsql AS $body$
BEGIN
    WITH e AS (
        SELECT corpno, custno, sum(balance) AS balance, sum(advance) AS advance, sum(invoice) AS invoice FROM (
            SELECT corpno, custno, s * COALESCE(subtotal, 0) AS balance, 0 AS advance, s * COALESCE(subtotal, 0) AS invoice
              FROM (SELECT *, CASE djlx WHEN 98 THEN 1 ELSE -1 END AS s FROM bscargo
                     WHERE state = 1 AND djlx IN (98, 99)) g
            UNION ALL
            SELECT corpno, custno,
                   CASE djlx WHEN 107 THEN -(COALESCE(subtotal, 0) + COALESCE(yfk, 0)) WHEN 108 THEN COALESCE(subtotal, 0)
                             ELSE 0 END,
                   CASE djlx WHEN 107 THEN -COALESCE(yfk, 0) WHEN 113 THEN COALESCE(subtotal, 0) ELSE 0 END, 0
              FROM sfk_order WHERE state = 1 AND djlx IN (107, 108, 113)
            UNION ALL
            SELECT corpno, custno, 0, 0, CASE djlx WHEN 111 THEN -COALESCE(subtotal, 0) ELSE COALESCE(subtotal, 0) END
              FROM skfp_order WHERE state = 1 AND djlx IN (111, 134)) x
         GROUP BY corpno, custno)
    UPDATE cust k SET ysye = COALESCE(e.balance, 0), yusye = COALESCE(e.advance, 0), ykfpye = COALESCE(e.invoice, 0)
      FROM cust s LEFT JOIN e ON e.corpno = s.corpno AND e.custno = s.custno
     WHERE k.corpno = s.corpno AND k.custno = s.custno
       AND (k.ysye IS DISTINCT FROM COALESCE(e.balance, 0) OR k.yusye IS DISTINCT FROM COALESCE(e.advance, 0)
            OR k.ykfpye IS DISTINCT FROM COALESCE(e.invoice, 0));
    GET DIAGNOSTICS fcount = ROW_COUNT;
    PERFORM user_recalc_marks(ARRAY[98, 99]);
END
$body$
