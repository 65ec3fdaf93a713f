#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace quendix {

// The version record of a program file. Our programs carry no version
// resource; the build embeds the version text in every program instead, and
// that is what fills FileVersion, ProductVersion and the version words.
struct TFileVersionInfomation
{
    // The ten standard version texts, in their standard order.
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFilename;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    // The 13 words of the fixed version block: signature, structure version,
    // file version (high, low), product version (high, low), then flags mask,
    // flags, OS, type, subtype, date (high, low).
    std::array<uint32_t, 13> FixedFileInfo{};
    // The value of the further key the caller asked for; "" when none.
    QString Extra;
};

// Reads the version embedded in one of our program files; false when the
// file cannot be read or carries none. ExtraKey may name one of the ten texts.
bool ReadFileVersionInfo(const QString &FileName, TFileVersionInfomation &Info,
                         const QString &ExtraKey = QString());

// This program's version with every "." removed ("9.0.2.3" gives 9023).
int GetVersion();

} // namespace quendix
