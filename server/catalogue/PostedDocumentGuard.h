#pragma once

#include <QString>

namespace quendix {

class DbConnection;

// A posted document (STATE not 0) and its lines are changed only by the
// owner: the posting routines, which run as their owner, and the server's
// own statements. A line locks its document's header, so a save and a
// posting of one document follow one another.
class PostedDocumentGuard final
{
public:
    // `ns`: the schema, quoted. Running it again changes nothing.
    static void Apply(DbConnection &owner, const QString &ns);
};

} // namespace quendix
