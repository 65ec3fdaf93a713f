-- The database maintenance's repair of a stock-taking's header (type 123):
-- its totals become the sums of its lines' differences, posted or not, so
-- it runs as the owner. Answers how many headers changed.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    changed integer;
BEGIN
    -- It rewrites posted documents as the owner: the maintenance window's work.
    IF NOT qov_app_right(284, -1) THEN
        RAISE EXCEPTION '对不起，您没有数据库维护的权限' USING ERRCODE = 'QP002';
    END IF;
    UPDATE pdd_order SET
        subtotal = (SELECT sum(COALESCE(yk_amount, 0)) FROM pdd_item i
                     WHERE i.corpno = fcorpno AND i.djbh = fdjbh AND i.djlx = 123),
        quantity = (SELECT sum(COALESCE(yk_quantity, 0)) FROM pdd_item i
                     WHERE i.corpno = fcorpno AND i.djbh = fdjbh AND i.djlx = 123)
     WHERE corpno = fcorpno AND djbh = fdjbh AND djlx = 123;
    GET DIAGNOSTICS changed = ROW_COUNT;
    RETURN changed;
END
$body$
