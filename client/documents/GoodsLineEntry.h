#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quendix {

class ClientDataSet;

// The steps of entering goods lines that the document windows and the till
// share, each window giving them its own rules.

// A typed code that begins goods codes in use: the goods picker over them
// gives the code, "" when left without a choice; the whole code of the only
// such item is taken without it. A code no goods begins with stays as
// typed, for the goods rules to refuse.
void TypedGoodsCodeLookup(QString &Code);

// Runs Work with the controls of Lines off; however it ends, they come back
// on and After runs (the footer, the figures).
void WithLinesHeld(ClientDataSet &Lines, const std::function<void()> &Work, const std::function<void()> &After);

// Goods codes chosen in the goods picker, each a line of its own.
struct PickedGoods {
    QStringList codes;
    // The one code picked goes into the current line, replacing its goods.
    bool intoCurrentLine = false;
    // The goods rules of the line whose ID was just set.
    std::function<void()> fill;
    // A line its post refused is taken back, not left in edit.
    bool dropRefusedLine = false;
    std::function<void()> after;
};
// Adds the lines (a line already being typed takes the first code) and
// makes the first of them current.
void AddPickedGoods(ClientDataSet &Lines, const PickedGoods &Picked);

// The location for the current line, chosen among the locations of the
// store Store gives (asked once there are lines) in company Corp and the
// default one; none when the choice was left.
std::optional<int> PickLineLocation(ClientDataSet &Lines, int Corp, const std::function<int()> &Store);

} // namespace quendix
