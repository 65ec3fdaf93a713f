#pragma once

#include <QString>

namespace quendix {

// The settings file keys of module windows, in the program's section "1":
// "窗体参数_" + m holds up to 16 boolean parameters as a decimal integer whose
// 16 base-2 digits, most significant first, are the parameters in list
// order; "快捷键_" + command + "_" + m holds a chosen shortcut code.
constexpr int FormSettingsSection = 1;
constexpr int MaxFormParams = 16;

QString FormParamKey(int ModuleId);
QString ShortcutKey(const QString &Command, int ModuleId);

// The 16 digits "0"/"1" stored for module ModuleId; all "0" when the key is
// missing or unreadable.
QString ReadFormParamBits(int ModuleId);
// Writes Bits (up to 16 digits "0"/"1", first parameter first; missing digits
// are "0"). Throws quendix::Exception when the file cannot be written.
void WriteFormParamBits(int ModuleId, const QString &Bits);

// The shortcut code stored for Command of module ModuleId, else Default.
int ReadShortcut(const QString &Command, int ModuleId, int Default);
// Stores Code; a code equal to Default deletes the key, so the default
// applies again.
void WriteShortcut(const QString &Command, int ModuleId, int Code, int Default);

// The digits as the stored integer, and back.
int FormParamBitsToInt(const QString &Bits);
QString IntToFormParamBits(int Value);

} // namespace quendix
