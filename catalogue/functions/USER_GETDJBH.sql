-- The next document number of a company, year, month and document type:
-- yyyymm followed by the month's counter, four digits at least. The counter
-- row stays locked until the caller's transaction ends, so two sessions never
-- get one number.
CREATE FUNCTION %s(fcorpno integer, fyear integer, fmonth integer, fdjlx integer, OUT frefdjbh citext)
LANGUAGE plpgsql AS $body$
DECLARE
    counter integer;
BEGIN
    IF fyear IS NULL OR fmonth IS NULL OR fyear NOT BETWEEN 1 AND 9999 OR fmonth NOT BETWEEN 1 AND 12 THEN
        RAISE EXCEPTION '取得单据编号出错：年份或月份不正确';
    END IF;
    INSERT INTO djbh_counter AS c (corpno, djyear, djmonth, djlx, lastno)
    VALUES (fcorpno, fyear, fmonth, fdjlx, 1)
    ON CONFLICT (corpno, djyear, djmonth, djlx) DO UPDATE SET lastno = c.lastno + 1
    RETURNING c.lastno INTO counter;
    frefdjbh := lpad(fyear::text, 4, '0') || lpad(fmonth::text, 2, '0')
        || CASE WHEN counter < 10000 THEN lpad(counter::text, 4, '0') ELSE counter::text END;
END
$body$
