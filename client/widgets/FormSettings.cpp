/*
 * Builds the settings keys of a module window and converts between stored text and the values the
 * window uses. Parameters pass through FormParamBitsToInt when written and IntToFormParamBits when
 * read, so the two must keep the same digit order.
 */
#include "client/widgets/FormSettings.h"

#include "foundation/SettingsFile.h"

namespace quendix {

QString FormParamKey(int ModuleId)
{
    return QStringLiteral("窗体参数_") + QString::number(ModuleId);
}

QString ShortcutKey(const QString &Command, int ModuleId)
{
    return QStringLiteral("快捷键_") + Command + u'_' + QString::number(ModuleId);
}

// The first digit has the weight 2^15: "101" gives 32768 + 8192 = 40960, which reads back as
// "1010000000000000". Characters after the sixteenth are ignored, and one other than "1" counts as
// "0".
int FormParamBitsToInt(const QString &Bits)
{
    int value = 0;
    for (int i = 0; i < MaxFormParams; ++i) {
        if (i < Bits.size() && Bits.at(i) == u'1')
            value |= 1 << (MaxFormParams - 1 - i);
    }
    return value;
}

QString IntToFormParamBits(int Value)
{
    QString bits(MaxFormParams, u'0');
    for (int i = 0; i < MaxFormParams; ++i) {
        if (Value & (1 << (MaxFormParams - 1 - i)))
            bits[i] = u'1';
    }
    return bits;
}

QString ReadFormParamBits(int ModuleId)
{
    bool ok = false;
    const int value = GetRegValue(FormParamKey(ModuleId), FormSettingsSection).trimmed().toInt(&ok);
    return IntToFormParamBits(ok && value > 0 ? value : 0);
}

void WriteFormParamBits(int ModuleId, const QString &Bits)
{
    WriteRegValue(FormParamKey(ModuleId), FormSettingsSection, QString::number(FormParamBitsToInt(Bits)));
}

int ReadShortcut(const QString &Command, int ModuleId, int Default)
{
    bool ok = false;
    const int value = GetRegValue(ShortcutKey(Command, ModuleId), FormSettingsSection).trimmed().toInt(&ok);
    // A stored 0 is a valid code and is returned; Default stands in just for a text that is no
    // integer.
    return ok ? value : Default;
}

void WriteShortcut(const QString &Command, int ModuleId, int Code, int Default)
{
    const QString key = ShortcutKey(Command, ModuleId);
    if (Code != Default) {
        WriteRegValue(key, FormSettingsSection, QString::number(Code));
        return;
    }
    DeleteRegValue(key, FormSettingsSection);
}

} // namespace quendix
