#pragma once

#include <QString>

namespace quendix {

// Path and name routines of the server. Server paths use "/"; only
// ResolveClientPath also takes the "\" that Windows clients write.
inline constexpr char16_t PATH_DELIMITER = u'/';
inline constexpr char16_t EXTENSION_DELIMITER = u'.';

// Drops the text from the last "." on when that "." lies in the file-name
// part and, when extension (with its ".") is given, the dropped part equals it
// without regard to case. Otherwise the name comes back unchanged.
QString RemoveExtension(const QString &fileName, const QString &extension);
QString ExtractFileNameWithoutExtension(const QString &path, const QString &extension);

// 1-based position of the last occurrence of part in text, 0 when none.
qsizetype LastPos(const QString &part, const QString &text);
// 1-based position of the last character of text that is one of delimiters, 0 when none.
qsizetype LastDelimiter(const QString &delimiters, const QString &text);

// The path with "/" appended unless it is empty or already ends with one.
QString IncludeTrailingPathDelimiter(const QString &path);
// True when path is folder itself or lies under it (plain text, no links).
bool IsAtOrUnder(const QString &path, const QString &folder);
// The path up to and including its last "/"; "" when it has none.
QString ExtractFolderPart(const QString &path);

// The trimmed text from position (1-based) to the next delimiter or the end;
// position moves past the delimiter. Callers loop while position <= size.
QString NextToken(const QString &text, qsizetype &position, QChar delimiter);

// True when text is a number in the system locale's format (or the C format).
bool IsFloatText(const QString &text);

// The canonical form of an existing path; the path itself otherwise.
QString LongPathName(const QString &path);
// The system temporary folder ($TMPDIR or /tmp), without a trailing "/".
QString GetSystemTempFolder();

// A folder only this process's user may enter (mode 0700): created when
// missing (its parent must exist or is made); an existing one must be a real
// folder of this user and is set to 0700. Throws when it cannot be had.
void MakePrivateFolder(const QString &path);

// Resolves a relative path sent by a client ("/" or "\" separated) under
// base and answers the absolute result. Throws QOV_SERVEREngineError
// (ERR_SECURITY_CHECK) when the path is absolute, names a drive, holds a NUL
// or a ".." part, or reaches outside base through a symbolic link. An empty
// path answers base itself.
QString ResolveClientPath(const QString &base, const QString &clientPath);

} // namespace quendix
