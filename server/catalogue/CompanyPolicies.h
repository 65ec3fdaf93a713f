#pragma once

#include <QString>

namespace quendix {

class DbConnection;

// Which companies' rows a session reads and writes, kept by the engine's
// row-level security on every table of the user schema with a CORPNO
// column (a table added later gets it at the next start) and on RIGHTSITM.
// The session's company is its user's (USERS.CORPNO), looked up through the
// server-written session table, never through a setting the session may
// change. A session reads and writes its company's rows; user 1 and the
// holders of system right 4 read every company's; user 1 and a head-office
// holder of right 4 (whose windows offer the other companies) write them.
// Kept across companies: the company list, both ends of a transfer between
// companies and the stock journal of the receiving stock (a transfer sends
// from another company's store only for the holders of "使用所有库房",
// system right 6, to whom the window lists such stores), the chain-wide
// rows of company 0 (member cards and their types, the system settings,
// head-office prices that companies of price type 0 sell at), the stores
// of every company for the windows that list them (company transfers, the
// staff window), the staff window's users, departments and user stores,
// every company's prices for the goods window's company picker, user 1 and
// the user whose rights a session's user takes. The operation log, which
// names a user and no company, is read by the company of that user and
// written by a session in its own user's name only (user 1 in any). A
// session reads its own rights rows and its template's, and everybody's
// salesman (5) and run-time settings (7) rows for the user pickers; the
// rights window's holders read and write them all. A session writes only
// the customers whose salesman (P_S) is its user, unless he may manage
// every customer (178,7), as the customer window offers them, and likewise
// the suppliers unless he may manage every supplier (68,7); it reads the
// customers' follow-up records only when it may open the customer window
// or the follow-ups (178,10), the windows that read them. The owner
// (the server's own connections and the routines it owns) is not bound by
// the policies.
class CompanyPolicies final
{
public:
    // `ns`: the schema, quoted. Nothing happens without a USERS table.
    // Running it again changes nothing.
    static void Apply(DbConnection &owner, const QString &ns);
};

} // namespace quendix
