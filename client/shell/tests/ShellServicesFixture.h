#pragma once

#include <QString>

namespace quendix::test {

// The one server of this test program (started before the first test, with
// its own private cluster in a temporary folder); the process transport is
// logged on to it as user 1.
void Sql(const QString &sql, bool system = false);

// Session values as a login would leave them.
void LogIn(int userId, int corpNo, const QString &switches = QString(16, u'0'));

} // namespace quendix::test
