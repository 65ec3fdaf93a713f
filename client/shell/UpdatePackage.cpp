/*
 * Checks an update against a signed checksum list and puts the program file in place.
 * VerifySignature covers the raw bytes of the list; the functions that read a checksum or version
 * from it do not look at the signature, so it has to be verified before their results are relied
 * on. Verify checks a downloaded file by size and SHA-256, and Install checks the hash again while
 * copying. Failed checks throw; the two lookup functions return nothing instead.
 */
#include "client/shell/UpdatePackage.h"

#include "foundation/Exception.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace quendix {

namespace {

bool isHexDigest(const QByteArray &text)
{
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// Feeds From into the hash (and To, when given) in blocks.
void copyHashing(QFile &From, QCryptographicHash &Hash, QFile *To)
{
    QByteArray block;
    while (!From.atEnd()) {
        block = From.read(1 << 16);
        // An empty block alone does not tell a read error from the end of the file, so the error
        // state is asked as well.
        if (block.isEmpty() && From.error() != QFileDevice::NoError)
            throw Exception(QStringLiteral("读取文件“%1”失败：%2").arg(From.fileName(), From.errorString()));
        Hash.addData(block);
        if (To && To->write(block) != block.size())
            throw Exception(QStringLiteral("写入文件“%1”失败：%2").arg(To->fileName(), To->errorString()));
    }
}

} // namespace

void UpdatePackage::VerifySignature(const QByteArray &List, const QByteArray &Signature, const QString &PublicKey)
{
    if (PublicKey.trimmed().isEmpty())
        throw Exception(
            QStringLiteral("没有设置升级程序发布者的公钥（设置项UpdatePublicKey），不能确认升级程序的来源，不能升级"));
    // With this option a stray character makes decoding fail; by default Qt would skip it and
    // decode the rest.
    const auto key =
        QByteArray::fromBase64Encoding(PublicKey.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // libsodium takes the key as a bare pointer and reads a fixed number of bytes, so a shorter
    // key would be read past its end.
    if (!key || static_cast<size_t>(key.decoded.size()) != crypto_sign_PUBLICKEYBYTES)
        throw Exception(QStringLiteral("升级程序发布者的公钥（设置项UpdatePublicKey）不正确，不能升级"));
    if (Signature.trimmed().isEmpty())
        throw Exception(QStringLiteral("升级服务器上的校验文件没有签名，不能确认升级程序的来源，不能升级"));
    const auto signature = QByteArray::fromBase64Encoding(Signature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // Runs once per process. sodium_init returns 1 when the library was already initialised, so
    // only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw Exception(QStringLiteral("不能初始化签名校验（libsodium）"));
    // The length test must come before the call, which reads a fixed-size signature. The list is
    // verified byte for byte: even a changed line ending makes it fail.
    if (!signature || static_cast<size_t>(signature.decoded.size()) != crypto_sign_BYTES
        || crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.decoded.constData()),
                                       reinterpret_cast<const unsigned char *>(List.constData()),
                                       static_cast<unsigned long long>(List.size()),
                                       reinterpret_cast<const unsigned char *>(key.decoded.constData()))
            != 0)
        throw Exception(
            QStringLiteral("升级服务器上的校验文件签名不正确：它不是发布者签名的，或签名后被修改过。不能升级"));
}

std::optional<QByteArray> UpdatePackage::ChecksumFor(const QByteArray &Sums, const QString &Name)
{
    for (QByteArray line : Sums.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        // A line is 64 hex digits, two blanks or a blank and an asterisk, then the name from
        // position 66. Other lines are passed over, such as "version 1204" with its 12 characters.
        if (line.size() < 66 || (line.mid(64, 2) != "  " && line.mid(64, 2) != " *"))
            continue;
        const QByteArray digest = line.left(64);
        // The name must match exactly, including case and trailing blanks, and the first match
        // wins.
        if (isHexDigest(digest) && QString::fromUtf8(line.mid(66)) == Name)
            return digest.toLower();
    }
    return std::nullopt;
}

std::optional<int> UpdatePackage::ListedVersion(const QByteArray &Sums)
{
    std::optional<int> listed;
    for (QByteArray line : Sums.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.startsWith("version "))
            continue;
        const QByteArray number = line.mid(8);
        // Exactly four digits are accepted: "version 0090" gives 90, while "version 90" gives no
        // version at all.
        bool ok = number.size() == 4;
        for (char c : number)
            ok = ok && c >= '0' && c <= '9';
        // A second version line or a malformed one voids the whole answer, even after a good line,
        // so an ambiguous list counts as having no version.
        if (!ok || listed)
            return std::nullopt;
        listed = number.toInt();
    }
    return listed;
}

void UpdatePackage::CheckListedVersion(const QByteArray &Sums, int Version)
{
    const std::optional<int> listed = ListedVersion(Sums);
    if (!listed)
        throw Exception(QStringLiteral("升级服务器上的校验文件没有注明它是哪个版本的，不能升级"));
    if (*listed != Version)
        throw Exception(
            QStringLiteral("升级服务器上的校验文件是版本%1的，不是版本%2的，不能升级").arg(*listed).arg(Version));
}

QByteArray UpdatePackage::Sha256OfFile(const QString &Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("打开文件“%1”失败：%2").arg(Path, f.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    copyHashing(f, hash, nullptr);
    return hash.result().toHex();
}

void UpdatePackage::Verify(const QString &File, qint64 ExpectedSize, const QByteArray &ExpectedSha256)
{
    const QFileInfo info(File);
    // The size is compared first, which finds a cut-off download without reading the file.
    if (!info.isFile() || info.size() != ExpectedSize)
        throw Exception(QStringLiteral("下载的程序文件不完整"));
    // toHex gives lower-case digits, so the expected value is lowered before the comparison.
    if (Sha256OfFile(File) != ExpectedSha256.toLower())
        throw Exception(QStringLiteral("下载的程序文件校验失败"));
}

void UpdatePackage::Install(const QString &File, const QByteArray &ExpectedSha256, const QString &Target)
{
    QFile from(File);
    if (!from.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("打开文件“%1”失败：%2").arg(File, from.errorString()));
    const QFileInfo target(Target);
    // The copy lives beside the target, so the final rename stays on one file system.
    QTemporaryFile copy(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!copy.open())
        throw Exception(QStringLiteral("在“%1”中建立临时文件失败：%2").arg(target.absolutePath(), copy.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The hash is taken from the same blocks that are written to the copy, so a file changed since
    // an earlier Verify is still caught before the target is touched.
    copyHashing(from, hash, &copy);
    // flush hands Qt's buffer to the system and fsync then forces it to disk; both come before the
    // rename, so that the target's name does not point to contents not yet written.
    if (!copy.flush() || ::fsync(copy.handle()) != 0)
        throw Exception(QStringLiteral("写入文件“%1”失败").arg(copy.fileName()));
    if (hash.result().toHex() != ExpectedSha256.toLower())
        throw Exception(QStringLiteral("下载的程序文件校验失败"));
    const QFileDevice::Permissions executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // Temporary files are created for the owner alone; the program needs its read and execute
    // rights before it takes the target's name.
    if (!copy.setPermissions(executable))
        throw Exception(QStringLiteral("设置文件“%1”的权限失败").arg(copy.fileName()));
    const QByteArray from8 = QFile::encodeName(copy.fileName());
    const QByteArray to8 = QFile::encodeName(target.absoluteFilePath());
    // POSIX rename replaces an existing target in one step, whereas QFile::rename refuses when the
    // target exists.
    if (std::rename(from8.constData(), to8.constData()) != 0) {
        // Saved first, as building the message may change errno.
        const int e = errno;
        throw Exception(QStringLiteral("替换程序“%1”失败：%2").arg(Target, QString::fromLocal8Bit(std::strerror(e))));
    }
    // Until here a throw lets the destructor delete the copy. Now the copy is the target, and its
    // temporary name must no longer be removed.
    copy.setAutoRemove(false);
}

} // namespace quendix
