/*
 * Turns the ticks made in the list of users into one of three answers: everyone, nobody, or the
 * ticked numbers.
 */
#include "client/reports/UserChoice.h"

#include "client/core/RequestFunctions.h"
#include "client/widgets/TFRM_SELECTCZRIGHT.h"

namespace quendix {

std::optional<ChosenUsers> SelectUsers(const std::optional<QStringList> &Ticked)
{
    QStringList users;
    GETVALUE_LIST(QStringLiteral("USERS"), QStringLiteral("USERID;NBR"), QString(), users);
    QStringList lines, numbers;
    for (const QString &u : users) {
        const QString number = u.section(u';', 0, 0);
        // A row "5;AB" becomes "5=AB(5)".
        lines.append(number + u'=' + u.section(u';', 1) + u'(' + number + u')');
        numbers.append(number);
    }
    QStringList chosen = lines;
    if (!GET_SELECT_LIST(QStringLiteral("选择人员"), chosen, Ticked ? *Ticked : numbers, true))
        return std::nullopt;
    ChosenUsers out;
    // With as many ticks as users, kind keeps its default, Everyone.
    if (chosen.isEmpty()) {
        out.kind = ChosenUsers::Kind::Nobody;
    } else if (chosen.size() < numbers.size()) {
        out.kind = ChosenUsers::Kind::Some;
        // Walking numbers instead of chosen keeps the order of the list.
        for (const QString &n : numbers) {
            if (chosen.contains(n))
                out.numbers.append(n);
        }
    }
    return out;
}

} // namespace quendix
