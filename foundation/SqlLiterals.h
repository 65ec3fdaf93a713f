#pragma once

#include "foundation/Variant.h"

#include <QString>
#include <QStringList>

namespace quendix {

// The SQL literal of a value. Numbers use "." and dates "yyyy-MM-dd hh:mm:ss"
// whatever the locale, the one form the database reads. DatabaseType is
// accepted for callers' sake; the text is the same for every type.
QString VarToSqlVar(const Variant &value, const QString &databaseType = QString());

// The clean-up applied to a text before it becomes a literal.
QString CleanSqlText(const QString &text);

// A quoted string literal with every inner single quote doubled.
QString QuoteSqlString(const QString &text);

// A quoted LIKE pattern of a user's text: the backslash (the database's LIKE
// escape) is doubled as well as quotes, and "%" added where asked.
QString QuoteLikePattern(const QString &text, bool leadingPercent, bool trailingPercent);

// Letters, digits and underscores, starting with a letter or an underscore,
// optionally qualified with "." (table and field names that arrive in
// requests); no part may be a reserved word of the database. Names are used
// unquoted, so the database folds them to lower case.
bool IsSqlIdentifier(const QString &name);
// The name as SQL uses it: the identifier itself, or "master.X" for the
// catalogue's "MASTER..X"; empty when it is neither.
QString SqlNameOf(const QString &name);
// The words IsSqlIdentifier refuses, upper case.
const QStringList &ReservedSqlWords();
// A comma-separated list of such names (blanks around names allowed).
bool IsSqlIdentifierList(const QString &names);

} // namespace quendix
