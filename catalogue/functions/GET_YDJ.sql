-- The preset price of a goods item for a company: kind 1 purchase (JHDJ1),
-- 2 wholesale (XSDJ1), 3 retail (LSDJ1). fid is a goods ID, matched exactly,
-- or a style code followed by "/%%": the style's goods, the style taken
-- literally, the lowest ID first. 0 when the company has no price row.
CREATE FUNCTION %s(fcorpno integer, fkind integer, fid citext) RETURNS numeric(18,4)
LANGUAGE plpgsql STABLE AS $body$
DECLARE
    price numeric(18,4);
    style text;
BEGIN
    IF right(fid::text, 2) = '/%%' THEN
        style := left(fid::text, -2);
        SELECT CASE fkind WHEN 1 THEN p.jhdj1 WHEN 2 THEN p.xsdj1 WHEN 3 THEN p.lsdj1 END
          INTO price
          FROM cargoprc p
         WHERE p.corpno = fcorpno
           AND p.id LIKE replace(replace(replace(style, E'\\', E'\\\\'), '%%', E'\\%%'), '_', E'\\_') || '/%%'
                 ESCAPE E'\\'
         ORDER BY p.id
         LIMIT 1;
    ELSE
        SELECT CASE fkind WHEN 1 THEN p.jhdj1 WHEN 2 THEN p.xsdj1 WHEN 3 THEN p.lsdj1 END
          INTO price
          FROM cargoprc p
         WHERE p.corpno = fcorpno AND p.id = fid;
    END IF;
    RETURN COALESCE(price, 0);
END
$body$
