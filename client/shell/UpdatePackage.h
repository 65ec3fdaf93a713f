#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quendix {

// Checks and installs a downloaded program. Each version folder of the
// update service publishes, beside the program file, a checksum file
// "SHA256SUMS": a line "version NNNN" naming the version it is for (so that
// an older signed list cannot be offered in a newer folder), then, in the
// form sha256sum writes, one line per file, 64 hex digits of its SHA-256,
// two blanks (or a blank and "*"), the file name; and
// "SHA256SUMS.sig", the base64 text of the publisher's Ed25519 signature of
// the checksum file's exact bytes. A program is installed only when the
// signature is the publisher's and the program's size and digest match, and
// only then made executable; the installed program is replaced by one rename, so it is
// always either the old or the new program, never a part of one.
class UpdatePackage final
{
public:
    static QString ChecksumFileName() { return QStringLiteral("SHA256SUMS"); }
    static QString SignatureFileName() { return QStringLiteral("SHA256SUMS.sig"); }

    // Throws quendix::Exception unless Signature (the signature file's text)
    // is the signature of List by PublicKey (base64 of the publisher's
    // Ed25519 key, from the settings).
    static void VerifySignature(const QByteArray &List, const QByteArray &Signature, const QString &PublicKey);

    // The lower-case hex digest the checksum file gives for Name (compared
    // exactly); nullopt when it names no such file or a line is malformed.
    static std::optional<QByteArray> ChecksumFor(const QByteArray &Sums, const QString &Name);
    // The version the checksum file's one "version NNNN" line names;
    // nullopt when it has none, or more than one.
    static std::optional<int> ListedVersion(const QByteArray &Sums);
    // Throws quendix::Exception unless the list names Version.
    static void CheckListedVersion(const QByteArray &Sums, int Version);
    // Lower-case hex SHA-256 of a file; throws when it cannot be read.
    static QByteArray Sha256OfFile(const QString &Path);
    // Throws quendix::Exception unless File has ExpectedSize bytes and the
    // digest ExpectedSha256.
    static void Verify(const QString &File, qint64 ExpectedSize, const QByteArray &ExpectedSha256);
    // Copies the verified File beside Target, checks the copy's digest again,
    // makes it executable and renames it over Target. On any failure Target
    // stays as it was and the copy is removed.
    static void Install(const QString &File, const QByteArray &ExpectedSha256, const QString &Target);
};

} // namespace quendix
