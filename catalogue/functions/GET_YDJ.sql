-- The preset price of a goods item for a company: kind 1 purchase (JHDJ1),
-- 2 wholesale (XSDJ1), 3 retail (LSDJ1). fid is a goods ID or a LIKE pattern
-- (a style code followed by "/%%"); an exact ID wins over pattern matches,
-- then the lowest ID. 0 when the company has no price row.
CREATE FUNCTION %s(fcorpno integer, fkind integer, fid citext) RETURNS numeric(18,4)
LANGUAGE plpgsql STABLE AS $body$
DECLARE
    price numeric(18,4);
BEGIN
    SELECT CASE fkind WHEN 1 THEN p.jhdj1 WHEN 2 THEN p.xsdj1 WHEN 3 THEN p.lsdj1 END
      INTO price
      FROM cargoprc p
     WHERE p.corpno = fcorpno AND (p.id = fid OR p.id LIKE fid)
     ORDER BY (p.id = fid) DESC, p.id
     LIMIT 1;
    RETURN COALESCE(price, 0);
END
$body$
