// quendix-sign-update: the publisher's side of signed program updates.
//
//   quendix-sign-update keygen SECRET_KEY_FILE PUBLIC_KEY_FILE
//   quendix-sign-update sign SECRET_KEY_FILE LIST_FILE VERSION
//
// keygen makes an Ed25519 key pair: the secret key is written encrypted
// with a passphrase (Argon2id, XSalsa20-Poly1305) readable by its owner
// only, the public key as one line of base64 for the clients' setting
// UpdatePublicKey. sign puts the line "version VERSION" (four digits) at
// the head of the list, so that the signature holds only for that version,
// refusing a list that names another one, and writes LIST_FILE.sig, the
// base64 of the detached signature of the list's exact bytes. The
// passphrase is read from the terminal without echo, or as the first line
// of standard input.

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// This is the first line of every secret key file keygen writes, and sign compares it with the
// file's first line for equality. Changing it makes the key files already written unusable.
const QByteArray kSecretHeader = "quendix-update-secret-key-1";

// The error that the steps below throw with a complete message. main catches it, prints the
// message after the program's name and exits with 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Call this straight after the call that failed, since another library call may overwrite errno.
// Where cleaning up comes first, the text is kept in a string beforehand.
std::string errnoText()
{
    return std::strerror(errno);
}

// A buffer wiped when it goes out of scope.
struct Secret {
    // The buffer starts as n zero bytes. Keys are given their final length here, because libsodium
    // writes into them through data(); a passphrase starts with 0 and grows in readLine.
    explicit Secret(size_t n)
        : bytes(n, '\0')
    {
    }
    // sodium_memzero is used because a compiler may drop a plain memset on memory that is about to
    // be freed. It also runs when an exception unwinds the stack, so a failure wipes the keys too.
    ~Secret() { sodium_memzero(bytes.data(), bytes.size()); }
    // Copying is forbidden, as a copy would be a second place holding the secret. Functions
    // therefore take a Secret by reference.
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    unsigned char *data() { return reinterpret_cast<unsigned char *>(bytes.data()); }
    std::string bytes;
};

// Reads one line up to the newline or the end of input, so empty input gives an empty passphrase
// and no error. The prompt goes to stderr, which leaves stdout to the public key that keygen
// prints.
void readLine(const char *prompt, Secret &into)
{
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::fputs(prompt, stderr);
        if (tcgetattr(STDIN_FILENO, &saved) != 0)
            throw Failure("cannot read the terminal's settings: " + errnoText());
        // Only ECHO is cleared, so line editing such as backspace still works. TCSAFLUSH discards
        // what was typed before the switch, and the saved settings are put back after the line is
        // read.
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0)
            throw Failure("cannot switch off the echo: " + errnoText());
    }
    into.bytes.clear();
    into.bytes.reserve(1024); // fewer copies of the passphrase left unwiped
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        into.bytes.push_back(static_cast<char>(c));
    // A read error is noted here but thrown only after the terminal has its settings back;
    // otherwise the user's shell would be left without echo.
    const bool failed = std::ferror(stdin) != 0;
    if (terminal) {
        std::fputc('\n', stderr);
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved) != 0)
            throw Failure("cannot restore the terminal's settings: " + errnoText());
    }
    if (failed)
        throw Failure("cannot read the passphrase: " + errnoText());
    // A passphrase piped from a file with CRLF line ends must match the typed one: "abc\r\n" gives
    // "abc".
    if (!into.bytes.empty() && into.bytes.back() == '\r')
        into.bytes.pop_back();
}

// The same passphrase and salt give the same key, which is how sign opens what keygen sealed. The
// cost limits and the algorithm are not stored in the key file, so changing them here makes
// existing files impossible to open. The caller sets the key's length by the size of the Secret.
void deriveKey(const Secret &passphrase, const unsigned char *salt, Secret &key)
{
    if (crypto_pwhash(key.data(), key.bytes.size(), passphrase.bytes.data(), passphrase.bytes.size(), salt,
                      crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                      crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw Failure("not enough memory to derive the key from the passphrase");
}

// Creates Path for its owner only; never replaces an existing file.
void writeNewFile(const QString &Path, const QByteArray &Data, mode_t Mode)
{
    const QByteArray path = QFile::encodeName(Path);
    // O_EXCL makes the check and the creation one step, so a file that appeared after keygen's own
    // check is still not overwritten. The mode applies from creation on, so the secret key is at
    // no moment readable by others.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
    if (fd < 0)
        throw Failure("cannot create " + path.toStdString() + ": " + errnoText());
    qsizetype done = 0;
    // write may take fewer bytes than it was given, so the loop goes on from done. A call
    // interrupted by a signal is repeated, while any other error or a result of zero ends the
    // attempt.
    while (done < Data.size()) {
        const ssize_t n = ::write(fd, Data.constData() + done, static_cast<size_t>(Data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The text is taken before close and unlink, which may change errno. Removing the
            // partial file also matters for a second try, which O_EXCL would otherwise refuse.
            const std::string error = errnoText();
            ::close(fd);
            ::unlink(path.constData());
            throw Failure("cannot write " + path.toStdString() + ": " + error);
        }
        done += n;
    }
    // fsync comes before close, so that an error in reaching the disk is reported here and not
    // lost after a success message.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const std::string error = errnoText();
        ::unlink(path.constData());
        throw Failure("cannot write " + path.toStdString() + ": " + error);
    }
}

QByteArray readFile(const QString &Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        throw Failure("cannot read " + Path.toStdString() + ": " + f.errorString().toStdString());
    QByteArray data = f.readAll();
    // readAll returns whatever it got before an error, so the error state has to be asked to tell
    // a broken read from a short or empty file.
    if (f.error() != QFileDevice::NoError)
        throw Failure("cannot read " + Path.toStdString() + ": " + f.errorString().toStdString());
    return data;
}

void keygen(const QString &SecretFile, const QString &PublicFile)
{
    // Both names are checked before the passphrase is asked for, so the user does not type it in
    // vain.
    for (const QString &f : {SecretFile, PublicFile}) {
        if (QFile::exists(f))
            throw Failure(f.toStdString() + " exists already");
    }
    Secret pass(0), again(0);
    readLine("Passphrase for the new secret key: ", pass);
    if (pass.bytes.empty())
        throw Failure("the passphrase is empty");
    // Without echo a slip of the finger goes unseen, so a terminal user types the passphrase
    // twice. Piped input carries it once, as its first line.
    if (isatty(STDIN_FILENO) == 1) {
        readLine("The same passphrase again: ", again);
        if (again.bytes != pass.bytes)
            throw Failure("the passphrases differ");
    }
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    Secret secretKey(crypto_sign_SECRETKEYBYTES);
    if (crypto_sign_keypair(publicKey, secretKey.data()) != 0)
        throw Failure("cannot make a key pair");

    // Salt and nonce need not be secret but must be fresh for each key file. They are stored in
    // the clear in front of the box, because sign needs them to open it.
    unsigned char salt[crypto_pwhash_SALTBYTES];
    unsigned char nonce[crypto_secretbox_NONCEBYTES];
    randombytes_buf(salt, sizeof salt);
    randombytes_buf(nonce, sizeof nonce);
    Secret key(crypto_secretbox_KEYBYTES);
    deriveKey(pass, salt, key);
    QByteArray box(static_cast<qsizetype>(crypto_secretbox_MACBYTES + secretKey.bytes.size()), '\0');
    if (crypto_secretbox_easy(reinterpret_cast<unsigned char *>(box.data()), secretKey.data(), secretKey.bytes.size(),
                              nonce, key.data())
        != 0)
        throw Failure("cannot encrypt the secret key");
    // The order is salt, nonce, box: 16 + 24 + (16 + 64) = 120 bytes, or 160 characters of base64.
    // sign cuts the parts out by the same offsets, so both places must change together.
    const QByteArray sealed = QByteArray(reinterpret_cast<const char *>(salt), sizeof salt)
        + QByteArray(reinterpret_cast<const char *>(nonce), sizeof nonce) + box;
    const QByteArray publicText =
        QByteArray(reinterpret_cast<const char *>(publicKey), sizeof publicKey).toBase64() + '\n';
    writeNewFile(SecretFile, kSecretHeader + '\n' + sealed.toBase64() + '\n', 0600);
    writeNewFile(PublicFile, publicText, 0644);
    std::fputs(publicText.constData(), stdout);
}

// The list with its version line first; refuses a list naming another.
QByteArray withVersion(const QByteArray &List, const QByteArray &Version)
{
    // The length is checked as well as the characters, so "0412" passes while "412" and "04.1" are
    // refused.
    bool digits = Version.size() == 4;
    for (char c : Version)
        digits = digits && c >= '0' && c <= '9';
    if (!digits)
        throw Failure("the version must be four digits: " + Version.toStdString());
    const QByteArray line = "version " + Version;
    QByteArray rest;
    for (const QByteArray &l : List.split('\n')) {
        // The carriage return is ignored for the comparison only. Lines that are kept go into the
        // result with it, so their bytes stay as they were.
        const QByteArray bare = l.endsWith('\r') ? l.chopped(1) : l;
        // A line naming the same version is dropped wherever it stands, because it is put at the
        // head below. Signing a list twice for one version therefore does not add a second line.
        if (bare == line)
            continue;
        if (bare.startsWith("version "))
            throw Failure("the list names another version: " + bare.toStdString());
        rest += l + '\n';
    }
    // For example "a\nb\n" splits into "a", "b" and "", which the loop joins to "a\nb\n\n"; the
    // chop restores "a\nb\n". A list without a final newline also stays without one.
    rest.chop(1); // split gave one piece more than the lines ended
    return line + '\n' + rest;
}

// The key file and the list are checked before the passphrase is asked for, and nothing is written
// until the signature exists. The signature covers the bytes in list, which are the very bytes
// then saved.
void sign(const QString &SecretFile, const QString &ListFile, const QByteArray &Version)
{
    // value() gives an empty array for a line that is not there, so a file that is too short ends
    // in the message below and not in an access out of range.
    const QList<QByteArray> lines = readFile(SecretFile).split('\n');
    const QByteArray sealed = QByteArray::fromBase64(lines.value(1).trimmed());
    const qsizetype expected =
        crypto_pwhash_SALTBYTES + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + crypto_sign_SECRETKEYBYTES;
    // The exact length must be checked before the pointers below are formed, since they step
    // through the data by fixed offsets.
    if (lines.value(0).trimmed() != kSecretHeader || sealed.size() != expected)
        throw Failure(SecretFile.toStdString() + " is no secret key of this tool");
    const QByteArray list = withVersion(readFile(ListFile), Version);

    Secret pass(0);
    readLine("Passphrase of the secret key: ", pass);
    const auto *salt = reinterpret_cast<const unsigned char *>(sealed.constData());
    const unsigned char *nonce = salt + crypto_pwhash_SALTBYTES;
    const unsigned char *box = nonce + crypto_secretbox_NONCEBYTES;
    Secret key(crypto_secretbox_KEYBYTES);
    deriveKey(pass, salt, key);
    Secret secretKey(crypto_sign_SECRETKEYBYTES);
    // The box carries an authentication tag, so a wrong key or a changed byte makes opening fail
    // instead of yielding a false key. The two causes cannot be told apart, hence the wording of
    // the message.
    if (crypto_secretbox_open_easy(secretKey.data(), box, crypto_secretbox_MACBYTES + crypto_sign_SECRETKEYBYTES, nonce,
                                   key.data())
        != 0)
        throw Failure("wrong passphrase, or the secret key file is damaged");

    unsigned char signature[crypto_sign_BYTES];
    if (crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char *>(list.constData()),
                             static_cast<unsigned long long>(list.size()), secretKey.data())
        != 0)
        throw Failure("cannot sign " + ListFile.toStdString());
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the old list whole.
    QSaveFile listed(ListFile);
    if (!listed.open(QIODevice::WriteOnly | QIODevice::Truncate) || listed.write(list) != list.size()
        || !listed.commit())
        throw Failure("cannot write " + ListFile.toStdString() + ": " + listed.errorString().toStdString());
    QSaveFile out(ListFile + QStringLiteral(".sig"));
    const QByteArray text = QByteArray(reinterpret_cast<const char *>(signature), sizeof signature).toBase64() + '\n';
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size() || !out.commit())
        throw Failure("cannot write " + out.fileName().toStdString() + ": " + out.errorString().toStdString());
}

// A wrong call ends with 2, a failure during the work with 1, so scripts can tell them apart.
int usage()
{
    std::fputs("usage: quendix-sign-update keygen SECRET_KEY_FILE PUBLIC_KEY_FILE\n"
               "       quendix-sign-update sign SECRET_KEY_FILE LIST_FILE VERSION\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    // argc counts the program's name too: sign needs 5 and anything else 4. An unknown command
    // with two arguments passes here and gets the usage text from the last branch below.
    if (argc != (command == "sign" ? 5 : 4))
        return usage();
    // This has to come before any other libsodium call. It returns 1 if the library was already
    // started, so only a negative result is an error.
    if (sodium_init() < 0) {
        std::fputs("quendix-sign-update: libsodium cannot start\n", stderr);
        return 1;
    }
    const QString first = QFile::decodeName(argv[2]);
    const QString second = QFile::decodeName(argv[3]);
    try {
        if (command == "keygen")
            keygen(first, second);
        else if (command == "sign")
            sign(first, second, QByteArray(argv[4]));
        else
            return usage();
    } catch (const Failure &e) {
        std::fprintf(stderr, "quendix-sign-update: %s\n", e.what());
        return 1;
    }
    return 0;
}
