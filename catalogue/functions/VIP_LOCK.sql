-- Locks a card for a movement: its ledger numbers are taken while the lock
-- is held, so two movements never get the same ITEMNO. fwhat names the
-- card in the refusal.
CREATE FUNCTION %s(fdjbh citext, fwhat text DEFAULT '')
RETURNS vip
LANGUAGE plpgsql AS $body$
DECLARE
    card vip%%ROWTYPE;
BEGIN
    SELECT * INTO card FROM vip WHERE corpno = 0 AND djbh = fdjbh FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION '对不起，%%会员卡“%%”不存在', fwhat, fdjbh;
    END IF;
    RETURN card;
END
$body$
