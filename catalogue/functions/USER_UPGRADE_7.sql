-- Run once when a database of an older catalogue reaches version 7. Until
-- then the postings of payments (106) and receipts (107) took their QCJE
-- off the opening figure itself; from now on the figure stays as entered
-- and what is open of it is worked out (USER_OPENING_OPEN), so the figure
-- gets back what the posted documents took.
CREATE FUNCTION %s()
RETURNS void
LANGUAGE plpgsql AS $body$
BEGIN
    UPDATE kesh k SET qcyfkye = COALESCE(k.qcyfkye, 0) + p.qcje
      FROM (SELECT corpno, custno, sum(qcje) AS qcje FROM sfk_order
             WHERE djlx = 106 AND state = 1 AND COALESCE(qcje, 0) <> 0 GROUP BY corpno, custno) p
     WHERE k.corpno = p.corpno AND k.custno = p.custno;
    UPDATE cust c SET qcyskye = COALESCE(c.qcyskye, 0) + p.qcje
      FROM (SELECT corpno, custno, sum(qcje) AS qcje FROM sfk_order
             WHERE djlx = 107 AND state = 1 AND COALESCE(qcje, 0) <> 0 GROUP BY corpno, custno) p
     WHERE c.corpno = p.corpno AND c.custno = p.custno;
END
$body$
