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

// While a query's SQL text is expanded, every literal made of a value is
// fenced by these two marks, so that the expansion never scans a value for
// macros again; the expander takes the marks out.
inline constexpr char16_t LiteralFenceOpen = u'\uE000';
inline constexpr char16_t LiteralFenceClose = u'\uE001';

// Fencing is on while one of these lives (a query's expansion).
class LiteralFencing final
{
public:
    LiteralFencing();
    ~LiteralFencing();
    LiteralFencing(const LiteralFencing &) = delete;
    LiteralFencing &operator=(const LiteralFencing &) = delete;
};

// Literal fenced while fencing is on (fence marks inside it dropped, so a
// value cannot close its own fence), else Literal as it is.
QString FenceLiteral(QString Literal);
// Text without fence marks: a fenced literal handed on as a value.
QString Unfenced(QString Text);

} // namespace quendix
