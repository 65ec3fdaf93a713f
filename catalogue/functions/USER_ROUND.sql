-- Money and quantities to four places, ties to the even digit, as the
-- windows round: the one rounding every posting routine uses. An SQL
-- function, so that statements over a document's lines inline it.
CREATE FUNCTION %s(fvalue numeric)
RETURNS numeric
LANGUAGE sql IMMUTABLE AS $body$
    SELECT CASE WHEN abs(fvalue - trunc(fvalue, 4)) = 0.00005 AND mod(trunc(fvalue, 4) * 10000, 2) = 0
                THEN trunc(fvalue, 4)
                ELSE round(fvalue, 4) END
$body$
