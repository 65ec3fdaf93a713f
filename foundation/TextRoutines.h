#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>

namespace quendix {

// Appends the blank-trimmed parts of Text cut at every Delimiter character.
// Only a one-character delimiter cuts; a final delimiter adds no empty part.
void GetSTRList(QStringList &List, const QString &Text, const QString &Delimiter = QStringLiteral(";"));
QStringList SplitToList(const QString &Text, const QString &Delimiter = QStringLiteral(";"));

// "WHERE " the first time (and sets Flag), " AND " afterwards.
QString WhereOrAnd(bool &Flag);
// The text before the first upper-case "WHERE"; the whole text when there is
// none or the text begins with it.
QString CutWhere(const QString &SQL);

// Numbers are read with "." as separator whatever the locale; blanks around
// them are ignored, group separators are not accepted.
bool IsNumeric(const QString &Text);
int StrToIntZero(const QString &Text);
double StrToFloatZero(const QString &Text);

// Refuses texts holding characters the SQL the system builds uses itself.
void CheckReservedChars(const QString &Text);

QString RightText(const QString &Text, qsizetype N);
// Each character's code point as upper-case hex, two digits at least.
QString TextToHex(const QString &Text);
// Replaces the leftmost Old by New until none is left. When New contains Old
// that would never end, so every occurrence is then replaced once.
QString ReplaceAll(const QString &Text, const QString &Old, const QString &New);
// The first N characters (code points, a surrogate pair is one); Text itself
// when N is 1 or less or the text is not longer.
QString DbcsLeft(const QString &Text, qsizetype N);

// Key filter of numeric edit boxes: Key, or a null character when refused.
// Kind 1: digits - . and backspace; 2: digits - and backspace; 3: digits and
// backspace; 5: digits . and backspace; 6: backspace only; others: nothing.
QChar FilterKeyByKind(QChar Key, int Kind);

// A code longer than 12 characters becomes the ISBN-10 of its characters 4 to
// 12 (check character "x" for ten). Shorter codes, and codes whose nine
// characters are not all digits, come back unchanged.
QString EanToIsbn(const QString &Code);

// Finds the block between Open at StartPos (1-based) and its matching Close,
// counting nesting and skipping tokens inside '...' and "...". Found: Block is
// the text between the tokens, EndPos the last character of the Close. Not
// found: false and EndPos = StartPos; Block is empty when there is no Open at
// StartPos, and the rest of the text after the Open when it is never closed.
bool FindQuotedBlock(const QString &Text, const QString &Open, const QString &Close,
                     QString &Block, qsizetype &EndPos, qsizetype &StartPos);
// Texts are wide already; the two are one routine.
inline bool FindQuotedBlockW(const QString &Text, const QString &Open, const QString &Close,
                             QString &Block, qsizetype &EndPos, qsizetype &StartPos)
{
    return FindQuotedBlock(Text, Open, Close, Block, EndPos, StartPos);
}

// Names of levels 1 to 50, index = level - 1.
inline constexpr std::array<QStringView, 50> LevelNameTable = {
    u"一级", u"二级", u"三级", u"四级", u"五级", u"六级", u"七级", u"八级", u"九级", u"十级",
    u"十一级", u"十二级", u"十三级", u"十四级", u"十五级", u"十六级", u"十七级", u"十八级", u"十九级", u"二十级",
    u"二十一级", u"二十二级", u"二十三级", u"二十四级", u"二十五级", u"二十六级", u"二十七级", u"二十八级", u"二十九级", u"三十级",
    u"三十一级", u"三十二级", u"三十三级", u"三十四级", u"三十五级", u"三十六级", u"三十七级", u"三十八级", u"三十九级", u"四十级",
    u"四十一级", u"四十二级", u"四十三级", u"四十四级", u"四十五级", u"四十六级", u"四十七级", u"四十八级", u"四十九级", u"五十级",
};

// Kinds of goods codes: code, barcode, box code, mnemonic code.
inline constexpr std::array<QStringView, 4> CodeKindTable = {u"编码", u"条码", u"箱码", u"助记码"};

} // namespace quendix
