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

// What sizes one connection's engine process is the server's: however a
// statement spells setting it, and only that.
TEST(ClientStatements, RefusesSettingWhatSizesTheEngineProcessHoweverWritten)
{
    struct Case {
        const char *sql;
        bool refused;
    };
    const Case cases[] = {
        {"SET work_mem = '4GB'", true},
        {"set LOCAL Hash_Mem_Multiplier TO 1000", true},
        {"SET SESSION maintenance_work_mem = '2GB'", true},
        {"SET \"work_mem\" = '4GB'", true},
        {"SET U&\"work\\005fmem\" = '4GB'", true},
        {"BEGIN; SET LOCAL max_parallel_workers_per_gather = 8", true},
        {"SET temp_buffers = 100000", true},
        {"SELECT set_config('work_mem', '4GB', false)", true},
        {"SELECT count(*) FROM (SELECT set_config('WORK_MEM', '4GB', true)) s", true},
        {"SELECT pg_catalog.\"set_config\" /* */ ('hash_mem_multiplier', '1000', false)", true},
        // Names it cannot read are refused.
        {"SELECT set_config('work' || '_mem', '4GB', false)", true},
        {"SELECT set_config(E'work\\137mem', '4GB', false)", true},
        {"SELECT set_config($$work_mem$$, '4GB', false)", true},
        {"SELECT set_config((SELECT 'work_mem'), '4GB', false)", true},
        {"SELECT U&\"set\\005fconfig\"('work_mem', '4GB', false)", true},
        {"SELECT set_config('work'\n'_mem', '4GB', false)", true},
        {"UPDATE pg_settings SET setting = '4GB' WHERE name = 'work_mem'", true},
        {"WITH s AS (UPDATE pg_catalog.pg_settings SET setting = '8' RETURNING 1) SELECT * FROM s", true},
        // The others' settings, and what only looks like it.
        {"SET statement_timeout = 0", false},
        {"SET TimeZone = 'UTC'", false},
        {"SET SESSION AUTHORIZATION DEFAULT", false},
        {"RESET work_mem", false},
        {"SELECT set_config('default_transaction_read_only', 'off', false)", false},
        {"SELECT set_config('it''s', 'x', true)", false},
        {"SELECT current_setting('work_mem'), 'set_config(''work_mem'')'", false},
        {"SELECT name, setting FROM pg_settings WHERE name = 'work_mem'", false},
        {"UPDATE cargo SET name = 'work_mem'", false},
        {"SELECT set_config FROM t", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!ClientStatementRefusal(QString::fromUtf8(c.sql)).isEmpty(), c.refused) << c.sql;
}

} // namespace
} // namespace quendix::test
