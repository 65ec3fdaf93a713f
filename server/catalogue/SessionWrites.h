#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace quendix {

class CatalogueTable;

// A right that allows a write: item `item` of module `module` (-1 is the
// right to open the module), as the rights window grants it.
struct SessionRight {
    int module = 0;
    int item = -1;
};

// What a client session may write of one table, and with which right: the
// rights of the windows that write it. Nothing declared, nothing written:
// a table the catalogue declares no writes for is read-only to sessions.
struct SessionWrites {
    // Columns typed in a window of their own, or under a right of their own.
    struct ColumnGroup {
        QStringList columns;
        QString what; // named in the refusal, e.g. "期初数据"
        QList<SessionRight> rights; // any one of them; empty: every session
        // The column names the user a row belongs to: a session writes
        // these columns of its own user's row only.
        QString ownRowColumn;
    };
    struct Limit {
        QString column;
        int maxBytes = 0;
    };

    bool insert = false;
    bool update = false;
    bool remove = false;
    // Any one of a list allows the write; an empty list: every session.
    QList<SessionRight> insertRights;
    QList<SessionRight> updateRights; // the columns in no group
    QList<SessionRight> deleteRights;
    QList<ColumnGroup> groups;
    // Figures that postings and routines compute: never updated by a
    // session, and a session's insert leaves them empty or at their default.
    QStringList computed;
    // Texts that would cost every reader dearly.
    QList<Limit> limits;
    // Columns no session reads: the database's own routines compare them
    // (a card's check code, which would let a clerk forge the card).
    QStringList unread;
    // Only the rights role writes the table (who may do what), each
    // operation and column group with the staff window's open right and one
    // of its own rights.
    bool rightsRole = false;
    // Store columns the document windows fill from the stores granted to
    // the user (USER_STORE of the store's company, or the right to use every
    // store), each with the column of its company: a session saves and a
    // user posts only in those.
    struct GrantedStore {
        QString store;
        QString company;
    };
    QList<GrantedStore> grantedStores;
    // The document types (DJLX) whose rows these are; empty: every row. A
    // count sheet takes its stock-taking's store, whoever counts.
    QList<int> grantedStoreTypes;
    // The table holds the documents of several windows, each of the type
    // (DJLX) that is its module: a row of type T is written only with the
    // rights listed for module T, the rights of its own window.
    bool rightsByType = false;
    // A row whose column goes below a bound needs a right of its own (a
    // till's line of goods taken back), refused in the window's words. Or
    // the rows of one kind (the column equals `equals`), before and after,
    // each kind written by its own window's item: of the rights an
    // operation lists, only those among `rights`, refused in the table's
    // words.
    struct RowRight {
        QString column;
        double below = 0;
        bool byKind = false;
        double equals = 0;
        QList<SessionRight> rights;
        QString refusal;
    };
    QList<RowRight> rowRights;
    // Columns a session does not change while rows of another table name
    // the row by its `key` (a card's number and type once bills name it).
    struct UsedBy {
        QStringList columns;
        QString key;
        QString table;
        QString column;
        QString refusal;
    };
    QList<UsedBy> usedBy;
    // The rows of a user (the column) that go with him: deleted under these
    // rights too, when the same transaction deletes the user himself.
    struct WithUser {
        QString column;
        QList<SessionRight> deleteRights;
    };
    WithUser withUser;
    // The documents saved for a partner (the partner column): a supplier
    // (KESH) or a customer (CUST) of the row's company that exists and is
    // not stopped; for the credit types also within the customer's credit
    // limit with the document's amount (the amount column).
    struct Partner {
        QString column;
        QList<int> suppliers;
        QList<int> customers;
        QList<int> creditTypes;
        QString amount;
    };
    Partner partner;

    bool declared() const { return insert || update || remove || !groups.isEmpty() || rightsRole; }

    // The "session" object of a table file; throws naming `path`.
    static SessionWrites fromJson(const QJsonObject &o, const QString &path);
    // Throws when a named column is not a live column of `table`.
    void validate(const CatalogueTable &table) const;
    // The live columns an UPDATE of the table's own rights may change: the
    // columns in no group and not computed.
    QStringList plainColumns(const CatalogueTable &table) const;
};

} // namespace quendix
