// Which statements of a client are refused before they reach the engine:
// the ones that outlive the session, and none that a window sends.
#include "server/db/ClientStatements.h"

#include <gtest/gtest.h>

namespace quendix::test {
namespace {

TEST(ClientStatements, RefusesWhatOutlivesTheSessionHoweverWrittenAndNothingElse)
{
    struct Case {
        const char *sql;
        bool refused;
    };
    const Case cases[] = {
        {"ALTER ROLE CURRENT_USER SET TimeZone = 'UTC'", true},
        {"alter user x password 'y'", true},
        {"  (\n/* a /* nested */ comment */ ALTER-- to the line's end\nGROUP g ADD USER u", true},
        {";;ALTER SYSTEM SET work_mem = '1GB'", true},
        {"SELECT 1; ALTER DATABASE qov_jxc SET TimeZone = 'UTC'", true},
        {"SELECT 'it''s'; DO $$BEGIN END$$", true},
        {"SELECT 'a\\'; LOCK TABLE currents", true},
        {"do language plpgsql 'BEGIN END'", true},
        {"LOCK currents", true},
        // Answered as done although the engine only warned.
        {"DROP OWNED BY CURRENT_USER", true},
        {"reassign owned by current_user to x", true},
        {"GRANT SELECT ON users TO PUBLIC", true},
        {"SELECT 1; revoke all on currents from public", true},
        {"VACUUM FULL", true},
        {"/* */ ANALYZE currents", true},
        {"analyse", true},
        {"VaCuUm", true},
        {"LISTEN quendix", true},
        {"SELECT 1; listen \"x\"", true},
        // A word past ASCII is upper-cased whole: ß becomes SS.
        {"reaßign owned by current_user to x", true},
        // What only looks like it: texts, identifiers, other statements.
        {"SELECT 'x; ALTER ROLE r SET a = 1'", false},
        {"SELECT $q$ ; DO $$ $q$, $1", false},
        {"SELECT E'a\\'; ALTER ROLE r SET a = 1'", false},
        {"SELECT \"lock\" FROM t WHERE \"a;\"\"DO\" = 1", false},
        {"SELECT * FROM currents FOR UPDATE", false},
        {"UPDATE alter_log SET role = 1 -- ; ALTER ROLE", false},
        {"ALTER TABLE t ADD COLUMN c integer", false},
        {"SELECT 1 /* ; LOCK t", false},
        {"DROP TABLE owned", false},
        {"SELECT grant, vacuum FROM analyze_log", false},
        {"SELECT listen FROM listeners", false},
        {"SET TimeZone = 'UTC'", false},
        {"DOES_NOT_EXIST(1); LOCKS; vacuumed; dö", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!ClientStatementRefusal(QString::fromUtf8(c.sql)).isEmpty(), c.refused) << c.sql;
}

} // namespace
} // namespace quendix::test
