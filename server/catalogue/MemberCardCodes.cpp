#include "server/catalogue/MemberCardCodes.h"

#include "server/db/DbConnection.h"

namespace quendix {

namespace {

// Whether card `fdjbh` (the chain's, company 0, as the till reads cards)
// holds the check code `fcode`; false for a card without one, and for a
// session whose user may not use the till (125). A code is six digits: one
// check at a time for each user, each taking its while whatever it answers,
// so that a clerk can neither try a card's million codes in a statement or
// many sessions, nor learn the answer sooner by cancelling the statement.
// %1 the schema, %2 the owner's role, %3 the card number's type, %4 the
// search path.
const char kMatchesFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_card_code_matches(fdjbh %3, fcode text) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = %4 AS $body$
DECLARE
    stored text;
BEGIN
    IF NOT pg_catalog.pg_has_role(session_user, %2::oid, 'MEMBER') THEN
        PERFORM pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('qov_card_code'), %1.qov_app_user());
        PERFORM pg_catalog.pg_sleep(0.3);
        IF NOT %1.qov_app_right(125, -1) THEN
            RETURN false;
        END IF;
    END IF;
    SELECT v.bwtcy3 INTO stored FROM %1.vip v WHERE v.corpno = 0 AND v.djbh = fdjbh;
    RETURN COALESCE(stored <> '' AND stored = fcode, false);
END
$body$
)SQL";

// Whether some card already holds the check code `fcode`: the card window
// draws a new one until it is not, for whoever may write cards (126,4).
const char kTakenFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_card_code_taken(fcode text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
    IF NOT %1.qov_app_right(126, 4) THEN
        RAISE EXCEPTION '对不起，您没有写磁卡的权限' USING ERRCODE = 'QP002';
    END IF;
    RETURN EXISTS (SELECT 1 FROM %1.vip v WHERE v.bwtcy3::text = fcode);
END
$body$
)SQL";

} // namespace

void MemberCardCodes::Apply(DbConnection &owner, const QString &ns, const QString &ownerOid, const QString &citext)
{
    const QString number = citext.isEmpty() ? QStringLiteral("text") : citext + QStringLiteral(".citext");
    const QString path = citext.isEmpty() ? QStringLiteral("pg_catalog, pg_temp")
                                          : QStringLiteral("pg_catalog, %1, pg_temp").arg(citext);
    owner.ExecuteSql(QString::fromUtf8(kMatchesFunction).arg(ns, ownerOid, number, path));
    owner.ExecuteSql(QString::fromUtf8(kTakenFunction).arg(ns));
}

} // namespace quendix
