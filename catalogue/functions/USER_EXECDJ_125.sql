-- Posting of the retail bill (type 125): the goods leave the bill's store at
-- the moving average, which becomes the line's CB; goods taken back (a
-- negative quantity) come in at the CB the line carries, or at the average
-- when it has none. The bill's CBJE is what the journal booked. The card
-- part, when the member cards are installed, runs in the same transaction
-- for a bill with a card.
-- The till posts a bill at every sale with statements that are the same
-- each time: their plans are kept, where the engine would plan most of
-- them again at each bill for the few rows a bill has.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql SET plan_cache_mode = force_generic_plan AS $body$
DECLARE
    store integer;
    card citext;
    card_step regtype;
BEGIN
    PERFORM user_dj_begin('lsd_order', fcorpno, fdjbh, fdjlx, ffx, fuserid);
    SELECT storeno, vipno INTO store, card FROM lsd_order WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
    IF COALESCE(btrim(card), '') <> '' THEN
        -- Looked up first, so the bill posts whether or not the card
        -- routine is in the catalogue; an older one with a numeric
        -- direction is called as such.
        SELECT p.proargtypes[1]::regtype INTO card_step
          FROM pg_proc p
         WHERE p.proname = 'user_vip_post_125' AND p.pronargs = 2
           AND p.pronamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema())
         LIMIT 1;
    END IF;
    IF ffx = -1 THEN
        IF card_step = 'boolean'::regtype THEN
            PERFORM user_vip_post_125(fdjbh, true);
        ELSIF card_step IS NOT NULL THEN
            EXECUTE format('SELECT user_vip_post_125($1, $2::%%s)', card_step) USING fdjbh, '-1';
        END IF;
        PERFORM user_stock_undo(fcorpno, fdjlx, fdjbh, 'lsd_item');
        RETURN 0;
    END IF;
    PERFORM user_stock_moves(fcorpno, fdjlx, fdjbh, 'lsd_item', array_agg(l.itemno), array_agg(fcorpno),
                             array_agg(store), array_agg(l.hw), array_agg(l.id), array_agg(-l.pieces),
                             array_agg(CASE WHEN l.pieces < 0 AND l.cb > 0 THEN user_round(-l.pieces * l.cb) END),
                             array_agg(l.cb))
      FROM (SELECT itemno, hw, id, COALESCE(cb, 0) AS cb,
                   COALESCE(quantity, 0) * GREATEST(COALESCE(unit_tax, 1), 1) AS pieces
              FROM lsd_item
             WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh
             ORDER BY itemno) l;
    UPDATE lsd_order
       SET cbje = (SELECT COALESCE(-sum(amount), 0) FROM stock_journal
                    WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh)
     WHERE corpno = fcorpno AND djlx = fdjlx AND djbh = fdjbh;
    IF card_step = 'boolean'::regtype THEN
        PERFORM user_vip_post_125(fdjbh, false);
    ELSIF card_step IS NOT NULL THEN
        EXECUTE format('SELECT user_vip_post_125($1, $2::%%s)', card_step) USING fdjbh, '1';
    END IF;
    RETURN 0;
END
$body$
