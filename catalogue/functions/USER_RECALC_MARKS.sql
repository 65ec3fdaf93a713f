-- Rebuilds what the posted settlements and invoices put on their sources of
-- the given types: SFKJE, SKFPJE and the marks P2 and P3. Answers how many
-- sources changed.
CREATE FUNCTION %s(fsourcetypes integer[])
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    changed integer;
    b record;
BEGIN
    -- Postings wait, as USER_RECALC_BALANCES says.
    LOCK TABLE sfk_order, skfp_order, bscargo IN EXCLUSIVE MODE;
    WITH paid AS (
        SELECT i.link_ocorpno AS corpno, i.link_odjlx AS djlx, i.link_odjbh AS djbh, sum(COALESCE(i.amount, 0)) AS amount
          FROM sfk_item i JOIN sfk_order o ON o.corpno = i.corpno AND o.djlx = i.djlx AND o.djbh = i.djbh
         WHERE o.state = 1 AND o.djlx IN (106, 107, 108, 109)
         GROUP BY 1, 2, 3),
    invoiced AS (
        SELECT i.link_ocorpno AS corpno, i.link_odjlx AS djlx, i.link_odjbh AS djbh, sum(COALESCE(i.amount, 0)) AS amount
          FROM skfp_item i JOIN skfp_order o ON o.corpno = i.corpno AND o.djlx = i.djlx AND o.djbh = i.djbh
         WHERE o.state = 1 AND o.djlx IN (110, 111, 134, 135)
         GROUP BY 1, 2, 3)
    UPDATE bscargo h SET sfkje = COALESCE(p.amount, 0), skfpje = COALESCE(v.amount, 0)
      FROM bscargo s
      LEFT JOIN paid p ON p.corpno = s.corpno AND p.djlx = s.djlx AND p.djbh = s.djbh
      LEFT JOIN invoiced v ON v.corpno = s.corpno AND v.djlx = s.djlx AND v.djbh = s.djbh
     WHERE h.corpno = s.corpno AND h.djlx = s.djlx AND h.djbh = s.djbh AND s.djlx = ANY (fsourcetypes)
       AND (h.sfkje <> COALESCE(p.amount, 0) OR h.skfpje <> COALESCE(v.amount, 0));
    GET DIAGNOSTICS changed = ROW_COUNT;
    FOR b IN SELECT corpno, djlx, djbh, p2, p3 FROM bscargo WHERE djlx = ANY (fsourcetypes) LOOP
        PERFORM user_source_marks(b.corpno, b.djlx, b.djbh);
    END LOOP;
    RETURN changed;
END
$body$
