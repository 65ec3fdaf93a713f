-- What is still open of the opening balance of a supplier (KESH.QCYFKYE)
-- when fsupplier, else of a customer (CUST.QCYSKYE): the figure the user
-- entered less the QCJE of the partner's posted payments (106) or receipts
-- (107). No posting changes the figure itself, so the opening dialog and a
-- posting never overwrite each other.
CREATE FUNCTION %s(fsupplier boolean, fcorpno integer, fcustno integer)
RETURNS numeric
LANGUAGE sql STABLE AS $body$
    SELECT COALESCE(CASE WHEN fsupplier
                         THEN (SELECT qcyfkye FROM kesh WHERE corpno = fcorpno AND custno = fcustno)
                         ELSE (SELECT qcyskye FROM cust WHERE corpno = fcorpno AND custno = fcustno) END, 0)
         - COALESCE((SELECT sum(COALESCE(qcje, 0)) FROM sfk_order
                      WHERE corpno = fcorpno AND custno = fcustno AND state = 1
                        AND djlx = CASE WHEN fsupplier THEN 106 ELSE 107 END), 0)
$body$
