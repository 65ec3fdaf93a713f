#pragma once

#include <QString>

namespace quendix {

// What a client's statement may not do, whoever sends it: change what
// outlives its session or reaches the others (the login roles' settings and
// passwords, the server's or the database's settings, a DO block whose body
// could do either), lock a whole table, which holds up every posting and
// read of it, or grant, revoke, vacuum or analyze, which no window sends.
// Looks at the start of every statement in `sql`, past blanks, comments,
// semicolons and brackets, with quoted texts and identifiers read as the
// engine reads them. Empty when the statement may run, else the refusal
// shown to the user.
QString ClientStatementRefusal(const QString &sql);

} // namespace quendix
