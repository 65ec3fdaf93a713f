#pragma once

#include <QString>

namespace quendix {

class DbConnection;

// A stored procedure or function of the user database. Its text is a
// template: each "%s" becomes the routine's name and "%%" a percent sign.
struct CatalogueRoutine {
    QString name;
    QString text;

    // The text filled in; throws on any other "%" (a percent sign that was
    // not doubled) and when the name is not an identifier.
    QString formattedText() const;

    // Throws unless `sql` is one CREATE [OR REPLACE] FUNCTION or PROCEDURE
    // of this routine's own name, unqualified.
    void checkCreatesOnlyItself(const QString &sql) const;

    // Checks the text (checkCreatesOnlyItself), drops every routine of that
    // name in the connection's schema, then runs the text; a SECURITY DEFINER routine gets the connection's
    // search path, with temporary tables last. Call it inside a transaction so the old version stays
    // when the new one fails.
    void install(DbConnection &connection) const;

    // Drops every routine named `name` in the connection's schema; answers
    // how many there were.
    static int drop(DbConnection &connection, const QString &name);
    // Whether a routine named `name` exists in the connection's schema.
    static bool exists(DbConnection &connection, const QString &name);
};

} // namespace quendix
