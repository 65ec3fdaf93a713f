-- Changes the balances of a partner: a supplier (KESH) when fsupplier, else
-- a customer (CUST). fbalance is the payable or receivable (YFYE / YSYE),
-- fadvance the advance (YUFYE / YUSYE), finvoice the invoices still due
-- (YSFPYE / YKFPYE). fopening is what the posting takes (< 0) from what is
-- still open of the opening balance: the opening figure (QCYFKYE / QCYSKYE)
-- stays as the user entered it and what is open of it follows from the
-- posted settlements (USER_OPENING_OPEN), so it is only checked here, after
-- the posting's own header is posted. An advance or opening balance that a
-- change takes below zero is refused: more cannot be used than is there.
CREATE FUNCTION %s(fsupplier boolean, fcorpno integer, fcustno integer, fbalance numeric, fadvance numeric,
                   fopening numeric, finvoice numeric)
RETURNS void
LANGUAGE plpgsql AS $body$
DECLARE
    name text;
    advance numeric;
    opening numeric;
BEGIN
    -- The update is the partner's lock: postings of one partner follow one
    -- another, so the opening still open below counts the ones before.
    IF fsupplier THEN
        UPDATE kesh SET yfye = COALESCE(yfye, 0) + fbalance, yufye = COALESCE(yufye, 0) + fadvance,
                        ysfpye = COALESCE(ysfpye, 0) + finvoice
         WHERE corpno = fcorpno AND custno = fcustno
        RETURNING company, yufye INTO name, advance;
    ELSE
        UPDATE cust SET ysye = COALESCE(ysye, 0) + fbalance, yusye = COALESCE(yusye, 0) + fadvance,
                        ykfpye = COALESCE(ykfpye, 0) + finvoice
         WHERE corpno = fcorpno AND custno = fcustno
        RETURNING company, yusye INTO name, advance;
    END IF;
    IF NOT FOUND THEN
        RAISE EXCEPTION '对不起，往来单位“%%”不存在', fcustno;
    END IF;
    IF fadvance < 0 AND advance < 0 THEN
        RAISE EXCEPTION '对不起，往来单位“%%”的%%余额不足（还差%%）', COALESCE(name, fcustno::text),
            CASE WHEN fsupplier THEN '预付款' ELSE '预收款' END, trim_scale(-advance);
    END IF;
    IF fopening < 0 THEN
        opening := user_opening_open(fsupplier, fcorpno, fcustno);
        IF opening < 0 THEN
            RAISE EXCEPTION '对不起，往来单位“%%”的期初余额不足（还差%%）', COALESCE(name, fcustno::text),
                trim_scale(-opening);
        END IF;
    END IF;
END
$body$
