-- The next document number of a company: the type in three digits, yyyymm,
-- then the month's counter in six digits ("096202612000001"). The type in
-- front keeps numbers unique across types, so a payment never carries its
-- receipt's number; the fixed width keeps them in order as text. The counter
-- row stays locked until the caller's transaction ends, so two sessions never
-- get one number; a number once given is never given again.
CREATE FUNCTION %s(fcorpno integer, fyear integer, fmonth integer, fdjlx integer, OUT frefdjbh citext)
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    counter integer;
BEGIN
    -- Numbers are taken for a new document: its window's add right, for
    -- the company logged on with. The counter is no session's to write.
    IF NOT qov_app_right(fdjlx, 1) THEN
        RAISE EXCEPTION '对不起，您没有增加单据的权限' USING ERRCODE = 'QP002';
    END IF;
    IF NOT qov_app_company(fcorpno) THEN
        RAISE EXCEPTION '对不起，您不是用这个公司身份登录，不能取得它的单据编号' USING ERRCODE = 'QP002';
    END IF;
    IF fyear IS NULL OR fmonth IS NULL OR fyear NOT BETWEEN 1 AND 9999 OR fmonth NOT BETWEEN 1 AND 12 THEN
        RAISE EXCEPTION '取得单据编号出错：年份或月份不正确';
    END IF;
    IF fcorpno IS NULL OR fdjlx IS NULL OR fdjlx NOT BETWEEN 0 AND 999 THEN
        RAISE EXCEPTION '取得单据编号出错：单据类型“%%”不正确', fdjlx;
    END IF;
    INSERT INTO djbh_counter AS c (corpno, djyear, djmonth, djlx, lastno)
    VALUES (fcorpno, fyear, fmonth, fdjlx, 1)
    ON CONFLICT (corpno, djyear, djmonth, djlx) DO UPDATE SET lastno = c.lastno + 1
    RETURNING c.lastno INTO counter;
    IF counter > 999999 THEN
        RAISE EXCEPTION '取得单据编号出错：本月的单据编号已经用完';
    END IF;
    frefdjbh := lpad(fdjlx::text, 3, '0') || lpad(fyear::text, 4, '0') || lpad(fmonth::text, 2, '0')
        || lpad(counter::text, 6, '0');
END
$body$
