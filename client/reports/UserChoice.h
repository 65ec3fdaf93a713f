#pragma once

#include <QStringList>

#include <optional>

namespace quendix {

// Who may use a plug-in or a user print format, as the "选择人员" list
// answers it. Ticking every user means everyone; ticking none means
// nobody, which each table stores in its own way (the empty text is
// everyone in both).
struct ChosenUsers {
    enum class Kind { Everyone, Nobody, Some };
    Kind kind = Kind::Everyone;
    QStringList numbers; // Some: the ticked user numbers in the list's order
};

// Asks with every user of USERS (number=name(number)), Ticked ticked first
// (std::nullopt: every user). Answers std::nullopt when cancelled.
std::optional<ChosenUsers> SelectUsers(const std::optional<QStringList> &Ticked);

} // namespace quendix
