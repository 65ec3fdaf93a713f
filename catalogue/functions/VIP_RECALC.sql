-- A card's stored value and points from its whole ledger: top-ups, points
-- and transfers (TYPE <= 0) add, spending subtracts.
CREATE FUNCTION %s(fdjbh citext)
RETURNS void
LANGUAGE plpgsql AS $body$
BEGIN
    UPDATE vip v
       SET subtotal = COALESCE(l.je, 0), hyjf = COALESCE(l.jf, 0)
      FROM (SELECT sum(CASE WHEN type <= 0 THEN xfje ELSE -xfje END) AS je, sum(xfjf) AS jf
              FROM vip_item WHERE corpno = 0 AND djbh = fdjbh) l
     WHERE v.corpno = 0 AND v.djbh = fdjbh;
END
$body$
