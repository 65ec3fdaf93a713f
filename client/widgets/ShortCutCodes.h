#pragma once

#include <QKeySequence>
#include <QString>

namespace quendix {

// Shortcut codes as the settings file keeps them: a 16-bit value with the
// virtual-key code in the low byte, plus 0x2000 for Shift, 0x4000 for Ctrl
// and 0x8000 for Alt (16417 = Ctrl+Page Up). 0 = no shortcut.
constexpr int ShortCutShift = 0x2000;
constexpr int ShortCutCtrl = 0x4000;
constexpr int ShortCutAlt = 0x8000;

// An empty sequence for 0 or a key we have no Qt key for.
QKeySequence ShortCutToKeySequence(int Code);
// The first key of Sequence as a code; 0 when it is empty or has no code.
int KeySequenceToShortCut(const QKeySequence &Sequence);
// "Ctrl+PgUp"; "" for 0.
QString ShortCutToText(int Code);

} // namespace quendix
