/*
 * Translates stored shortcut codes to Qt key sequences and back. The low byte goes through range
 * rules and then a shared table, while the modifier bits are mapped one by one. The way back is
 * not exact for the number pad, whose keys return as main keyboard codes.
 */
#include "client/widgets/ShortCutCodes.h"

#include <array>
#include <utility>

namespace quendix {

namespace {

// Virtual-key codes whose Qt key is not the same number.
constexpr std::array<std::pair<int, int>, 36> kKeys{{
    {0x08, Qt::Key_Backspace}, {0x09, Qt::Key_Tab}, {0x0D, Qt::Key_Return}, {0x1B, Qt::Key_Escape},
    {0x20, Qt::Key_Space}, {0x21, Qt::Key_PageUp}, {0x22, Qt::Key_PageDown}, {0x23, Qt::Key_End},
    {0x24, Qt::Key_Home}, {0x25, Qt::Key_Left}, {0x26, Qt::Key_Up}, {0x27, Qt::Key_Right},
    {0x28, Qt::Key_Down}, {0x2D, Qt::Key_Insert}, {0x2E, Qt::Key_Delete},
    {0xBA, Qt::Key_Semicolon}, {0xBB, Qt::Key_Equal}, {0xBC, Qt::Key_Comma}, {0xBD, Qt::Key_Minus},
    {0xBE, Qt::Key_Period}, {0xBF, Qt::Key_Slash}, {0xC0, Qt::Key_QuoteLeft}, {0xDB, Qt::Key_BracketLeft},
    {0xDC, Qt::Key_Backslash}, {0xDD, Qt::Key_BracketRight}, {0xDE, Qt::Key_Apostrophe},
    {0x13, Qt::Key_Pause}, {0x2C, Qt::Key_Print}, {0x91, Qt::Key_ScrollLock}, {0x90, Qt::Key_NumLock},
    {0x14, Qt::Key_CapsLock},
    // Number pad last, so a Qt key found on both maps to the main keyboard's code.
    {0x6A, Qt::Key_Asterisk}, {0x6B, Qt::Key_Plus}, {0x6D, Qt::Key_Minus}, {0x6E, Qt::Key_Period},
    {0x6F, Qt::Key_Slash},
}};

// Digits and letters have the same numbers in both systems. Ranges are shifted: 0x62 is 2 past
// 0x60 and gives Key_2, and 0x87 is 23 past 0x70 and gives F24. 0 means no match.
int qtKeyOf(int vk)
{
    if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A))
        return vk;
    if (vk >= 0x60 && vk <= 0x69) // number pad digits
        return Qt::Key_0 + (vk - 0x60);
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key_F1 + (vk - 0x70);
    for (const auto &[code, key] : kKeys) {
        if (code == vk)
            return key;
    }
    return 0;
}

// The first table match wins, so Key_Minus gives 0xBD and not the number pad's 0x6D. Likewise 0x62
// becomes Key_2 above and returns as 0x32.
int vkOf(int key)
{
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (key - Qt::Key_F1);
    // Qt tells the number pad's Enter from Return; both share this code.
    if (key == Qt::Key_Enter)
        return 0x0D;
    for (const auto &[code, k] : kKeys) {
        if (k == key)
            return code;
    }
    return 0;
}

} // namespace

QKeySequence ShortCutToKeySequence(int Code)
{
    // 16417 is 0x4021: the low byte 0x21 gives Page Up and the bit 0x4000 gives Ctrl. Modifier
    // bits without a key, such as 0x2000, give an empty sequence.
    const int key = qtKeyOf(Code & 0xFF);
    if (Code == 0 || key == 0)
        return QKeySequence();
    int mods = 0;
    if (Code & ShortCutShift)
        mods |= Qt::SHIFT;
    if (Code & ShortCutCtrl)
        mods |= Qt::CTRL;
    if (Code & ShortCutAlt)
        mods |= Qt::ALT;
    return QKeySequence(key | mods);
}

int KeySequenceToShortCut(const QKeySequence &Sequence)
{
    if (Sequence.isEmpty())
        return 0;
    // Further keys of a multi-key sequence are dropped, and so is the Meta modifier, which has no
    // bit in the code.
    const QKeyCombination combo = Sequence[0];
    const int vk = vkOf(combo.key());
    if (vk == 0)
        return 0;
    int code = vk;
    const auto mods = combo.keyboardModifiers();
    if (mods & Qt::ShiftModifier)
        code |= ShortCutShift;
    if (mods & Qt::ControlModifier)
        code |= ShortCutCtrl;
    if (mods & Qt::AltModifier)
        code |= ShortCutAlt;
    return code;
}

QString ShortCutToText(int Code)
{
    return ShortCutToKeySequence(Code).toString(QKeySequence::PortableText);
}

} // namespace quendix
