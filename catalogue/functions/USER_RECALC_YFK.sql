-- Rebuilds the suppliers' balances from the posted documents: the payable
-- YFYE (receipts less returns, payments with the advance used, refunds), the
-- advance YUFYE (advances less what payments used) and the invoices due
-- YSFPYE (receipts less returns, invoices, return invoices); then what the
-- payments and invoices put on the receipts and returns. The opening
-- balances are the user's figures and stay. Answers how many suppliers
-- changed.
CREATE FUNCTION %s(OUT fcount integer)
LANGUAGE plpgsql AS $body$
BEGIN
    WITH e AS (
        SELECT corpno, custno, sum(balance) AS balance, sum(advance) AS advance, sum(invoice) AS invoice FROM (
            SELECT corpno, custno, s * COALESCE(subtotal, 0) AS balance, 0 AS advance, s * COALESCE(subtotal, 0) AS invoice
              FROM (SELECT *, CASE djlx WHEN 96 THEN 1 ELSE -1 END AS s FROM bscargo
                     WHERE state = 1 AND djlx IN (96, 97)) g
            UNION ALL
            SELECT corpno, custno,
                   CASE djlx WHEN 106 THEN -(COALESCE(subtotal, 0) + COALESCE(yfk, 0)) WHEN 109 THEN COALESCE(subtotal, 0)
                             ELSE 0 END,
                   CASE djlx WHEN 106 THEN -COALESCE(yfk, 0) WHEN 112 THEN COALESCE(subtotal, 0) ELSE 0 END, 0
              FROM sfk_order WHERE state = 1 AND djlx IN (106, 109, 112)
            UNION ALL
            SELECT corpno, custno, 0, 0, CASE djlx WHEN 110 THEN -COALESCE(subtotal, 0) ELSE COALESCE(subtotal, 0) END
              FROM skfp_order WHERE state = 1 AND djlx IN (110, 135)) x
         GROUP BY corpno, custno)
    UPDATE kesh k SET yfye = COALESCE(e.balance, 0), yufye = COALESCE(e.advance, 0), ysfpye = COALESCE(e.invoice, 0)
      FROM kesh s LEFT JOIN e ON e.corpno = s.corpno AND e.custno = s.custno
     WHERE k.corpno = s.corpno AND k.custno = s.custno
       AND (k.yfye IS DISTINCT FROM COALESCE(e.balance, 0) OR k.yufye IS DISTINCT FROM COALESCE(e.advance, 0)
            OR k.ysfpye IS DISTINCT FROM COALESCE(e.invoice, 0));
    GET DIAGNOSTICS fcount = ROW_COUNT;
    PERFORM user_recalc_marks(ARRAY[96, 97]);
END
$body$
