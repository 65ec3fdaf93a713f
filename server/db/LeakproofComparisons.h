#pragma once

namespace quendix {

class DbConnection;

// Under a row-level policy the engine uses an index for a session's
// condition only when the condition's operator is leakproof. The document
// numbers are citext, whose comparisons are not marked so: without the mark
// the lines of one document are found by scanning the company's lines.
// Their comparisons cannot tell more than their result, so the private
// cluster's superuser marks them. `superuser`: on the database with citext.
void MarkCitextComparisonsLeakproof(DbConnection &superuser);

// Whether citext equality is marked leakproof in the connection's database
// (false without citext).
bool CitextComparisonsLeakproof(DbConnection &connection);

} // namespace quendix
