-- Posting of settlements (SFK_*: supplier payment 106, refund received 109,
-- customer receipt 107, refund paid 108) and invoices (SKFP_*: received 110,
-- return invoice 135, issued 111, return invoice received 134). Each line
-- settles part of a posted source in BSCARGO: SFKJE (SKFPJE for invoices)
-- grows by the line amount, then the source's mark P2 (P3) is worked out
-- again from the posted documents by USER_SOURCE_MARKS. Payments may also use
-- the advance (YFK) and pay against the opening balance (QCJE): the lines
-- carry SUBTOTAL + YFK, while QCJE settles the opening alone and lies on no
-- source.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql AS $body$
DECLARE
    invoice boolean := fdjlx IN (110, 111, 134, 135);
    supplier boolean := fdjlx IN (106, 109, 110, 135);
    source_type integer := CASE fdjlx WHEN 106 THEN 96 WHEN 109 THEN 97 WHEN 107 THEN 98 WHEN 108 THEN 99
                                      WHEN 110 THEN 96 WHEN 135 THEN 97 WHEN 111 THEN 98 WHEN 134 THEN 99 END;
    header_table text := CASE WHEN invoice THEN 'skfp_order' ELSE 'sfk_order' END;
    line_table text := CASE WHEN invoice THEN 'skfp_item' ELSE 'sfk_item' END;
    settled_column text := CASE WHEN invoice THEN 'skfpje' ELSE 'sfkje' END;
    partner integer;
    total numeric;
    advance numeric := 0;
    opening numeric := 0;
    lines_total numeric;
    negative_lines integer;
    l record;
    src record;
    open_amount numeric;
    s integer := ffx;
BEGIN
    IF source_type IS NULL THEN
        RAISE EXCEPTION '对不起，单据类型“%%”不是结算或发票单据', fdjlx;
    END IF;
    PERFORM user_dj_begin(header_table, fcorpno, fdjbh, fdjlx, ffx, fuserid);
    EXECUTE format('SELECT custno, COALESCE(subtotal, 0) FROM %%I WHERE corpno = $1 AND djlx = $2 AND djbh = $3',
                   header_table)
        INTO partner, total USING fcorpno, fdjlx, fdjbh;
    -- Only payments and receipts use the advance and the opening balance.
    IF fdjlx IN (106, 107) THEN
        SELECT COALESCE(yfk, 0), COALESCE(qcje, 0) INTO advance, opening
          FROM sfk_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
    END IF;

    IF ffx = 1 THEN
        EXECUTE format('SELECT COALESCE(sum(COALESCE(amount, 0)), 0), count(*) FILTER (WHERE amount < 0) FROM %%I'
                       ' WHERE corpno = $1 AND djlx = $2 AND djbh = $3', line_table)
            INTO lines_total, negative_lines USING fcorpno, fdjlx, fdjbh;
        IF total < 0 OR advance < 0 OR opening < 0 OR negative_lines > 0 THEN
            RAISE EXCEPTION '对不起，单据“%%”的金额不能是负数', fdjbh;
        END IF;
        IF lines_total <> total + advance THEN
            RAISE EXCEPTION '对不起，单据“%%”的明细金额合计%%和单据金额%%不相等', fdjbh, trim_scale(lines_total),
                trim_scale(total + advance);
        END IF;
    END IF;

    -- Sources in key order, each locked before it is checked and changed.
    FOR l IN EXECUTE format('SELECT link_ocorpno, link_odjlx, link_odjbh, sum(COALESCE(amount, 0)) AS amount FROM %%I'
                            ' WHERE corpno = $1 AND djlx = $2 AND djbh = $3'
                            ' AND link_odjbh IS NOT NULL AND link_odjbh <> '''''
                            ' GROUP BY link_ocorpno, link_odjlx, link_odjbh'
                            ' ORDER BY link_ocorpno, link_odjlx, link_odjbh', line_table)
                 USING fcorpno, fdjlx, fdjbh LOOP
        SELECT state, custno, COALESCE(subtotal, 0) AS subtotal, sfkje, skfpje INTO src FROM bscargo
         WHERE corpno = l.link_ocorpno AND djlx = source_type AND djbh = l.link_odjbh FOR UPDATE;
        IF ffx = 1 THEN
            -- A partner and its balances belong to one company: so do the
            -- sources it settles.
            IF l.link_ocorpno IS DISTINCT FROM fcorpno THEN
                RAISE EXCEPTION '对不起，源单“%%”是其他公司的单据，不能%%', l.link_odjbh,
                    CASE WHEN invoice THEN '开票' ELSE '结算' END;
            END IF;
            IF NOT FOUND OR l.link_odjlx IS DISTINCT FROM source_type THEN
                RAISE EXCEPTION '对不起，单据“%%”的源单“%%”不存在', fdjbh, l.link_odjbh;
            END IF;
            IF src.state IS DISTINCT FROM 1 THEN
                RAISE EXCEPTION '对不起，源单“%%”还没有审核，不能结算', l.link_odjbh;
            END IF;
            IF src.custno IS DISTINCT FROM partner THEN
                RAISE EXCEPTION '对不起，源单“%%”不是这个往来单位的单据', l.link_odjbh;
            END IF;
            open_amount := src.subtotal - CASE WHEN invoice THEN src.skfpje ELSE src.sfkje END;
            IF l.amount > open_amount THEN
                RAISE EXCEPTION '对不起，源单“%%”只有%%未%%，不能再%%金额%%', l.link_odjbh, trim_scale(open_amount),
                    CASE WHEN invoice THEN '开票' ELSE '结算' END, CASE WHEN invoice THEN '开票' ELSE '结算' END,
                    trim_scale(l.amount);
            END IF;
        END IF;
        EXECUTE format('UPDATE bscargo SET %%I = %%I + $4 WHERE corpno = $1 AND djlx = $2 AND djbh = $3',
                       settled_column, settled_column)
            USING l.link_ocorpno, source_type, l.link_odjbh, s * l.amount;
        PERFORM user_source_marks(l.link_ocorpno, source_type, l.link_odjbh);
    END LOOP;

    CASE fdjlx
        WHEN 106 THEN PERFORM user_partner_move(true, fcorpno, partner, -s * (total + advance), -s * advance,
                                                -s * opening, 0);
        WHEN 107 THEN PERFORM user_partner_move(false, fcorpno, partner, -s * (total + advance), -s * advance,
                                                -s * opening, 0);
        WHEN 109 THEN PERFORM user_partner_move(true, fcorpno, partner, s * total, 0, 0, 0);
        WHEN 108 THEN PERFORM user_partner_move(false, fcorpno, partner, s * total, 0, 0, 0);
        WHEN 110 THEN PERFORM user_partner_move(true, fcorpno, partner, 0, 0, 0, -s * total);
        WHEN 135 THEN PERFORM user_partner_move(true, fcorpno, partner, 0, 0, 0, s * total);
        WHEN 111 THEN PERFORM user_partner_move(false, fcorpno, partner, 0, 0, 0, -s * total);
        WHEN 134 THEN PERFORM user_partner_move(false, fcorpno, partner, 0, 0, 0, s * total);
    END CASE;
    RETURN 0;
END
$body$
