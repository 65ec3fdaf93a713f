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

// A text inside a LIKE pattern standing for itself: the escape character
// "\", "%" and "_" each get a "\" in front.
QString EscapeLikeText(const QString &text);

// A LIKE pattern as SQL: the quoted pattern followed by its ESCAPE clause, so
// the backslash escapes whatever the database's defaults. Pattern is built with
// EscapeLikeText and wildcards of the caller's own.
QString LikePatternSql(const QString &pattern);

enum class LikeMatch {
    BeginsWith, // the text at the start
    Contains, // the text anywhere
    OwnPercents, // the text as its own pattern: its "%" are wildcards, nothing else is
};

// The LIKE pattern of a user's text as SQL (LikePatternSql), matched as
// Match says; the text is cleaned as QuoteSqlString cleans it.
QString QuoteLikePattern(const QString &text, LikeMatch match);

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
