-- Rebuilds the balances of the suppliers (KESH) when fsupplier, else of the
-- customers (CUST), from the posted documents: the payable or receivable
-- YFYE / YSYE (goods in less returns, settlements with the advance used,
-- refunds), the advance YUFYE / YUSYE (advances less what settlements used)
-- and the invoices due YSFPYE / YKFPYE (goods less returns, invoices, return
-- invoices); then what the settlements and invoices put on the goods
-- documents. The opening balances are the user's figures and stay. Answers
-- how many partners changed.
CREATE FUNCTION %s(fsupplier boolean, OUT fcount integer)
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    partners text := CASE WHEN fsupplier THEN 'kesh' ELSE 'cust' END;
    balance text := CASE WHEN fsupplier THEN 'yfye' ELSE 'ysye' END;
    advance text := CASE WHEN fsupplier THEN 'yufye' ELSE 'yusye' END;
    invoice text := CASE WHEN fsupplier THEN 'ysfpye' ELSE 'ykfpye' END;
    -- Goods and their returns; settlement, refund, advance; invoice, return invoice.
    goods integer[] := CASE WHEN fsupplier THEN ARRAY[96, 97] ELSE ARRAY[98, 99] END;
    settle integer[] := CASE WHEN fsupplier THEN ARRAY[106, 109, 112] ELSE ARRAY[107, 108, 113] END;
    invoices integer[] := CASE WHEN fsupplier THEN ARRAY[110, 135] ELSE ARRAY[111, 134] END;
BEGIN
    -- A posting still open would be overwritten by sums that cannot see it:
    -- wait for the open ones and hold new ones off until this commits. Every
    -- posting locks its header first, and EXCLUSIVE also conflicts with that
    -- FOR UPDATE, so a posting never holds a header row this rebuild then
    -- waits for; reading goes on meanwhile. Settlement headers before goods
    -- headers, the order settlements lock them in.
    LOCK TABLE sfk_order, skfp_order, bscargo IN EXCLUSIVE MODE;
    EXECUTE format($sql$
    WITH e AS (
        SELECT corpno, custno, sum(balance) AS balance, sum(advance) AS advance, sum(invoice) AS invoice FROM (
            SELECT corpno, custno, s * COALESCE(subtotal, 0) AS balance, 0 AS advance, s * COALESCE(subtotal, 0) AS invoice
              FROM (SELECT *, CASE djlx WHEN $1[1] THEN 1 ELSE -1 END AS s FROM bscargo
                     WHERE state = 1 AND djlx = ANY ($1)) g
            UNION ALL
            SELECT corpno, custno,
                   CASE djlx WHEN $2[1] THEN -(COALESCE(subtotal, 0) + COALESCE(yfk, 0)) WHEN $2[2] THEN COALESCE(subtotal, 0)
                             ELSE 0 END,
                   CASE djlx WHEN $2[1] THEN -COALESCE(yfk, 0) WHEN $2[3] THEN COALESCE(subtotal, 0) ELSE 0 END, 0
              FROM sfk_order WHERE state = 1 AND djlx = ANY ($2)
            UNION ALL
            SELECT corpno, custno, 0, 0, CASE djlx WHEN $3[1] THEN -COALESCE(subtotal, 0) ELSE COALESCE(subtotal, 0) END
              FROM skfp_order WHERE state = 1 AND djlx = ANY ($3)) x
         GROUP BY corpno, custno)
    UPDATE %%1$I k SET %%2$I = COALESCE(e.balance, 0), %%3$I = COALESCE(e.advance, 0), %%4$I = COALESCE(e.invoice, 0)
      FROM %%1$I s LEFT JOIN e ON e.corpno = s.corpno AND e.custno = s.custno
     WHERE k.corpno = s.corpno AND k.custno = s.custno
       AND (k.%%2$I IS DISTINCT FROM COALESCE(e.balance, 0) OR k.%%3$I IS DISTINCT FROM COALESCE(e.advance, 0)
            OR k.%%4$I IS DISTINCT FROM COALESCE(e.invoice, 0))$sql$, partners, balance, advance, invoice)
        USING goods, settle, invoices;
    GET DIAGNOSTICS fcount = ROW_COUNT;
    PERFORM user_recalc_marks(goods);
END
$body$
