-- A member type's points rule: fvalue combined with foperand by the
-- operator code of the type window (0 add, 1 subtract, 2 multiply,
-- 3 divide). NULL for an unknown operator and for a division by zero, so
-- that a caller decides what such a type is worth instead of failing.
CREATE FUNCTION %s(fvalue numeric, foperator integer, foperand numeric)
RETURNS numeric
LANGUAGE sql IMMUTABLE AS $body$
    SELECT CASE foperator
               WHEN 0 THEN fvalue + foperand
               WHEN 1 THEN fvalue - foperand
               WHEN 2 THEN fvalue * foperand
               WHEN 3 THEN CASE WHEN foperand = 0 THEN NULL ELSE fvalue / foperand END
           END
$body$
