#pragma once

#include <QString>

namespace quendix {

// Condition texts that query scripts append to their SQL, built from what a
// user chose in a condition panel. Each result starts with one blank.

// A condition on a numeric field: "1-5,8" gives
// " AND ( ( F >= 1 AND F <= 5 OR F = 8))". Empty, "所有" or "-1" give ""
// (" AND 1<>1" with FISNULL); anything that is not a number list gives
// " AND 1<>1". SUBSQL, when given, opens "AND EXISTS (" + SUBSQL instead
// of "AND (".
QString GET_NUBER_VALUE(const QString &FFIELDNAME, const QString &FVALUE, bool FISNULL, const QString &SUBSQL);

// A condition on a text field: parts separated by ";" become an IN list, a
// value with "%" a list of LIKE terms, one part an "=" test, and one part
// written "[op literal]" that comparison. Quotes are doubled; a bracket part
// that is not one comparison operator and one literal gives " AND 1<>1".
QString GET_LIKE_VALUE(const QString &FFIELDNAME, const QString &FVALUE, const QString &SUBSQL);

} // namespace quendix
