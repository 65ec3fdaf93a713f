-- Changes the balances of a partner: a supplier (KESH) when fsupplier, else
-- a customer (CUST). fbalance is the payable or receivable (YFYE / YSYE),
-- fadvance the advance (YUFYE / YUSYE), fopening the opening balance
-- (QCYFKYE / QCYSKYE), finvoice the invoices still due (YSFPYE / YKFPYE).
-- An advance or opening balance that a change takes below zero is refused:
-- more cannot be used than is there.
CREATE FUNCTION %s(fsupplier boolean, fcorpno integer, fcustno integer, fbalance numeric, fadvance numeric,
                   fopening numeric, finvoice numeric)
RETURNS void
LANGUAGE plpgsql AS $body$
DECLARE
    name text;
    advance numeric;
    opening numeric;
BEGIN
    IF fsupplier THEN
        UPDATE kesh SET yfye = COALESCE(yfye, 0) + fbalance, yufye = COALESCE(yufye, 0) + fadvance,
                        qcyfkye = COALESCE(qcyfkye, 0) + fopening, ysfpye = COALESCE(ysfpye, 0) + finvoice
         WHERE corpno = fcorpno AND custno = fcustno
        RETURNING company, yufye, qcyfkye INTO name, advance, opening;
    ELSE
        UPDATE cust SET ysye = COALESCE(ysye, 0) + fbalance, yusye = COALESCE(yusye, 0) + fadvance,
                        qcyskye = COALESCE(qcyskye, 0) + fopening, ykfpye = COALESCE(ykfpye, 0) + finvoice
         WHERE corpno = fcorpno AND custno = fcustno
        RETURNING company, yusye, qcyskye INTO name, advance, opening;
    END IF;
    IF NOT FOUND THEN
        RAISE EXCEPTION '对不起，往来单位“%%”不存在', fcustno;
    END IF;
    IF fadvance < 0 AND advance < 0 THEN
        RAISE EXCEPTION '对不起，往来单位“%%”的%%余额不足（还差%%）', COALESCE(name, fcustno::text),
            CASE WHEN fsupplier THEN '预付款' ELSE '预收款' END, trim_scale(-advance);
    END IF;
    IF fopening < 0 AND opening < 0 THEN
        RAISE EXCEPTION '对不起，往来单位“%%”的期初余额不足（还差%%）', COALESCE(name, fcustno::text), trim_scale(-opening);
    END IF;
END
$body$
