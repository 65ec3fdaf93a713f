-- Brings stock-taking fcorpno/fdjbh up to its count sheets, the book
-- figures of today and the differences (USER_PDD_BOOK). A posted
-- stock-taking keeps the lines it was booked with. Answers how many lines
-- it wrote.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, OUT fcount integer)
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    current_state integer;
BEGIN
    -- A rebuild of everybody's figures: the maintenance window's work.
    IF NOT qov_app_right(284, -1) THEN
        RAISE EXCEPTION '对不起，您没有数据库维护的权限' USING ERRCODE = 'QP002';
    END IF;
    SELECT state INTO current_state FROM pdd_order WHERE corpno = fcorpno AND djlx = 123 AND djbh = fdjbh FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION '对不起，盘点单“%%”不存在', fdjbh;
    END IF;
    fcount := 0;
    IF current_state = 0 THEN
        fcount := user_pdd_book(fcorpno, fdjbh);
    END IF;
END
$body$
