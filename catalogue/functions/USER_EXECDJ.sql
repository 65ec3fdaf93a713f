-- Posts document fdjbh of type fdjlx of company fcorpno (ffx 1) or takes its
-- posting back (ffx -1), for user fuserid. The posting rule of each document
-- type is a function of its own, named after this one with "_" and the type
-- (USER_EXECDJ_11 for type 11), with the same parameters and an integer
-- result; this function only finds and runs it. Its result is the answer:
-- 0 means done, anything else that the posting failed.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER AS $body$
DECLARE
    rule text;
    answer integer;
BEGIN
    IF fdjlx IS NULL THEN
        RAISE EXCEPTION '对不起，没有给出单据类型';
    END IF;
    IF ffx IS NULL OR ffx NOT IN (1, -1) THEN
        RAISE EXCEPTION '对不起，记账方向“%%”不正确，只能是1或-1', ffx;
    END IF;
    -- The till posts a bill at every sale: its rule is called by name, so
    -- that the call keeps its plan.
    IF fdjlx = 125 THEN
        RETURN COALESCE(user_execdj_125(fcorpno, fdjbh, fdjlx, ffx, fuserid), 0);
    END IF;
    rule := 'user_execdj_' || fdjlx;
    IF to_regprocedure(quote_ident(rule) || '(integer, citext, integer, integer, integer)') IS NULL THEN
        RAISE EXCEPTION '对不起，单据类型“%%”还没有记账规则', fdjlx;
    END IF;
    EXECUTE 'SELECT ' || quote_ident(rule) || '($1, $2, $3, $4, $5)'
        INTO answer USING fcorpno, fdjbh, fdjlx, ffx, fuserid;
    RETURN COALESCE(answer, 0);
END
$body$
