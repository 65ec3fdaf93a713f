-- The next document number of a company: the type in three digits, yyyymm,
-- then the month's counter in six digits ("096202612000001"). The type in
-- front keeps numbers unique across types, so a payment never carries its
-- receipt's number; the fixed width keeps them in order as text. The counter
-- row stays locked until the caller's transaction ends, so two sessions never
-- get one number; a number once given is never given again, and one a
-- client saved under its type before the counter reached it is passed over
-- (a save under it would fail on the key).
CREATE FUNCTION %s(fcorpno integer, fyear integer, fmonth integer, fdjlx integer, OUT frefdjbh citext)
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    counter integer;
    taken boolean;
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
    LOOP
        INSERT INTO djbh_counter AS c (corpno, djyear, djmonth, djlx, lastno)
        VALUES (fcorpno, fyear, fmonth, fdjlx, 1)
        ON CONFLICT (corpno, djyear, djmonth, djlx) DO UPDATE SET lastno = c.lastno + 1
        RETURNING c.lastno INTO counter;
        IF counter > 999999 THEN
            RAISE EXCEPTION '取得单据编号出错：本月的单据编号已经用完';
        END IF;
        frefdjbh := lpad(fdjlx::text, 3, '0') || lpad(fyear::text, 4, '0') || lpad(fmonth::text, 2, '0')
            || lpad(counter::text, 6, '0');
        -- The header table of each type, a static statement each: the till
        -- takes a number at every sale.
        CASE
        WHEN fdjlx IN (89, 92) THEN
            taken := EXISTS (SELECT 1 FROM orders WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = frefdjbh);
        WHEN fdjlx IN (96, 97, 98, 99, 104, 120, 121) THEN
            taken := EXISTS (SELECT 1 FROM bscargo WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = frefdjbh);
        WHEN fdjlx = 100 THEN
            taken := EXISTS (SELECT 1 FROM sqdh_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = frefdjbh);
        WHEN fdjlx = 105 THEN
            taken := EXISTS (SELECT 1 FROM ykd_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = frefdjbh);
        WHEN fdjlx IN (106, 107, 108, 109, 112, 113) THEN
            taken := EXISTS (SELECT 1 FROM sfk_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = frefdjbh);
        WHEN fdjlx IN (110, 111, 134, 135) THEN
            taken := EXISTS (SELECT 1 FROM skfp_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = frefdjbh);
        WHEN fdjlx = 122 THEN
            taken := EXISTS (SELECT 1 FROM fhd_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = frefdjbh);
        WHEN fdjlx IN (123, 172) THEN
            taken := EXISTS (SELECT 1 FROM pdd_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = frefdjbh);
        WHEN fdjlx = 125 THEN
            taken := EXISTS (SELECT 1 FROM lsd_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = frefdjbh);
        WHEN fdjlx = 287 THEN
            taken := EXISTS (SELECT 1 FROM xsrb_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = frefdjbh);
        ELSE
            taken := false;
        END CASE;
        EXIT WHEN NOT taken;
    END LOOP;
END
$body$
