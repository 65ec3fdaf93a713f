#pragma once

#include <QString>

namespace quendix {

// Users' passwords are kept as salted slow hashes; only the server checks
// them. An empty stored value means "no password set", matched by an empty
// password alone.
namespace PasswordHash {

QString hash(const QString &password);
bool verify(const QString &stored, const QString &password);

} // namespace PasswordHash
} // namespace quendix
