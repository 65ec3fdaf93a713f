-- The attribute of a card's type: 0 discount card, 1 stored-value card,
-- NULL when the type is gone.
CREATE FUNCTION %s(fvip_type integer)
RETURNS integer
LANGUAGE sql STABLE AS $body$
    SELECT type_att FROM vip_type WHERE corpno = 0 AND type_no = fvip_type
$body$
