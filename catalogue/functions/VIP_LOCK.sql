-- Locks a card for a movement: its ledger numbers are taken while the lock
-- is held, so two movements never get the same ITEMNO. fwhat names the
-- card in the refusal. It returns nothing: a routine returning the card's row
-- type would hold the table, and a restore could not drop it.
CREATE FUNCTION %s(fdjbh citext, fwhat text DEFAULT '')
RETURNS void
LANGUAGE plpgsql AS $body$
BEGIN
    PERFORM 1 FROM vip WHERE corpno = 0 AND djbh = fdjbh FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION '对不起，%%会员卡“%%”不存在', fwhat, fdjbh;
    END IF;
END
$body$
