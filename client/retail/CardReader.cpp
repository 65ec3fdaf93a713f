/*
 * Reads and writes magnetic-card text through a shared library that is opened for one call and
 * closed when that call ends. The reader object keeps only its kind; the file name, buffer sizes
 * and success code follow from it. A call looks the file name up under a lock, loads the library,
 * fetches the exported function by name and passes it zeroed buffers. The result becomes text, an
 * empty string or an Exception, with the extended kind's codes translated through two message
 * tables.
 */
#include "client/retail/CardReader.h"

#include "foundation/Exception.h"

#include <QMutex>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <vector>

namespace quendix {

namespace {

// Buffer sizes the libraries were made for, in bytes.
constexpr int kStandardText = 38;
constexpr int kStandardExtra = 105;
constexpr int kExtendedBuffer = 512;
constexpr int kMode = 2;
constexpr int kExtendedModel = 1;
constexpr int kExtendedTimeoutMs = 10000;

using StandardCall = int (*)(int, int, char16_t *, void *);
using ExtendedCall = int (*)(int, int, char16_t *, void *, int, int);

// Guards g_libraries, which is indexed by the numeric value of CardReaderKind. An empty entry
// means that the default name applies.
QMutex g_librariesLock;
QString g_libraries[2];

QString defaultLibrary(CardReaderKind Kind)
{
    return Kind == CardReaderKind::Standard ? QStringLiteral("libghc715.so") : QStringLiteral("libghc715_ex.so");
}

// The library loaded for one call, closed when it goes.
class LoadedLibrary
{
public:
    // RTLD_NOW resolves the library's symbols here, so an unresolved one fails the load instead of
    // a later card call. RTLD_LOCAL keeps the exported names out of the global scope, as both
    // kinds export the same readcard and writecard.
    explicit LoadedLibrary(const QString &File)
        : m_handle(dlopen(File.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL))
    {
        // Throwing from the constructor means the destructor does not run, so dlclose never
        // receives a null handle.
        if (!m_handle)
            throw Exception(QStringLiteral("加载动态连接库错误：") + File);
    }
    ~LoadedLibrary()
    {
        // A library that does not unload stays mapped; nothing more to do.
        (void)dlclose(m_handle);
    }
    LoadedLibrary(const LoadedLibrary &) = delete;
    LoadedLibrary &operator=(const LoadedLibrary &) = delete;

    // The returned pointer is valid only while this object lives, so callers keep the library in a
    // local for the whole call. Call must match the exported signature exactly, since the cast
    // checks nothing.
    template<typename Call> Call function(const char *Name, const QString &Missing) const
    {
        void *f = dlsym(m_handle, Name);
        if (!f)
            throw Exception(Missing);
        return reinterpret_cast<Call>(f);
    }

private:
    void *m_handle;
};

// Text into a zeroed UTF-16 buffer of Bytes bytes, refused when it would not
// leave room for the terminating zero.
void putText(std::vector<char16_t> &Buffer, const QString &Text, CardReaderKind Kind)
{
    // The size counts UTF-16 units, as the buffer does. With the standard kind 18 units pass and
    // 19 are refused, because the 19th place must stay zero. The caller hands over a zeroed
    // buffer, so the copy below needs to add no terminator.
    if (Text.size() > CardTextCapacity(Kind))
        throw Exception(
            QStringLiteral("对不起，磁卡上最多只能写%1个字符，“%2”太长了").arg(CardTextCapacity(Kind)).arg(Text));
    std::memcpy(Buffer.data(), Text.utf16(), static_cast<size_t>(Text.size()) * sizeof(char16_t));
}

// The text up to the first zero, never past the buffer's end.
QString takeText(const std::vector<char16_t> &Buffer)
{
    qsizetype n = 0;
    // The bound is tested before the element, so a buffer filled without a zero ends the loop at
    // its size.
    while (n < static_cast<qsizetype>(Buffer.size()) && Buffer[static_cast<size_t>(n)] != 0)
        ++n;
    return QString::fromUtf16(Buffer.data(), n);
}

class LibraryCardReader final : public CardReader
{
public:
    explicit LibraryCardReader(CardReaderKind Kind)
        : m_kind(Kind)
    {
    }

    // The two kinds report failure differently: a standard result other than 1 gives an empty text
    // without an exception, while a nonzero extended result throws. A library or function that
    // cannot be loaded throws for both.
    QString ReadCard(int Port) override
    {
        const LoadedLibrary library(CardReaderLibrary(m_kind));
        if (m_kind == CardReaderKind::Standard) {
            // The library is not told how large the buffers are, so they must have the size it
            // expects: 38 bytes are 19 UTF-16 units.
            std::vector<char16_t> text(kStandardText / 2, 0);
            std::vector<unsigned char> extra(kStandardExtra, 0);
            const auto call = library.function<StandardCall>("readcard", QStringLiteral("装入读卡函数出错"));
            return call(Port, kMode, text.data(), extra.data()) == 1 ? takeText(text) : QString();
        }
        std::vector<char16_t> text(kExtendedBuffer / 2, 0);
        std::vector<char16_t> extra(kExtendedBuffer / 2, 0);
        const auto call = library.function<ExtendedCall>("readcard", QStringLiteral("装入读卡函数出错"));
        const int result = call(Port, kMode, text.data(), extra.data(), kExtendedModel, kExtendedTimeoutMs);
        if (result != 0)
            throw Exception(CardReaderErrorText(result, false));
        return takeText(text);
    }

    void WriteCard(int Port, const QString &Text) override
    {
        if (m_kind == CardReaderKind::Standard) {
            std::vector<char16_t> text(kStandardText / 2, 0);
            // The text is checked before the library is loaded, so one that is too long throws
            // without reaching the device.
            putText(text, Text, m_kind);
            std::vector<unsigned char> extra(kStandardExtra, 0);
            const LoadedLibrary library(CardReaderLibrary(m_kind));
            const auto call = library.function<StandardCall>("writecard", QStringLiteral("装入写卡函数出错"));
            if (call(Port, kMode, text.data(), extra.data()) != 1)
                throw Exception(QStringLiteral("写卡失败"));
            return;
        }
        std::vector<char16_t> text(kExtendedBuffer / 2, 0);
        putText(text, Text, m_kind);
        // The extended write takes the text twice, in separate buffers of equal size, where the
        // standard one gets a zeroed byte buffer as its extra argument.
        std::vector<char16_t> copy = text;
        const LoadedLibrary library(CardReaderLibrary(m_kind));
        const auto call = library.function<ExtendedCall>("writecard", QStringLiteral("装入写卡函数出错"));
        const int result = call(Port, kMode, text.data(), copy.data(), kExtendedModel, kExtendedTimeoutMs);
        if (result != 0)
            throw Exception(CardReaderErrorText(result, true));
    }

private:
    CardReaderKind m_kind;
};

} // namespace

CardReader::~CardReader() = default;

std::unique_ptr<CardReader> MakeLibraryCardReader(CardReaderKind Kind)
{
    return std::make_unique<LibraryCardReader>(Kind);
}

void SetCardReaderLibrary(CardReaderKind Kind, const QString &File)
{
    // Readers that already exist see the new name on their next call, since they look it up each
    // time and do not keep it.
    const QMutexLocker lock(&g_librariesLock);
    g_libraries[static_cast<int>(Kind)] = File;
}

QString CardReaderLibrary(CardReaderKind Kind)
{
    const QMutexLocker lock(&g_librariesLock);
    // The reference points into the shared array, but the return value is built before the lock is
    // released, so the caller gets its own QString.
    const QString &set = g_libraries[static_cast<int>(Kind)];
    return set.isEmpty() ? defaultLibrary(Kind) : set;
}

int CardTextCapacity(CardReaderKind Kind)
{
    // Bytes are halved into UTF-16 units and one is kept for the zero: 38 / 2 - 1 = 18 for the
    // standard kind, 512 / 2 - 1 = 255 for the extended one.
    return (Kind == CardReaderKind::Standard ? kStandardText : kExtendedBuffer) / 2 - 1;
}

QString CardReaderErrorText(int Code, bool Writing)
{
    // Position is meaning in both tables: entry 0 belongs to code -1, entry 1 to code -2 and so
    // on. Inserting or dropping a line shifts the messages after it.
    static const std::array<const char *, 13> reading = {
        "创建串口句柄错误!",
        "建立串口句柄通信错误!",
        "获取串口状态错误!",
        "参数错误:model不等于1和2!",
        "设置串口参数错误!",
        "model=2,发送命令码，但接受到的并非合法的数据序列!",
        "model=2,发现异常退出字符!",
        "model=1,发送错误!",
        "model=1,接收错误!",
        "model=1,发送错误!",
        "model=1,发送错误!",
        "model=1,数据缓冲区中接受到*字符！",
        "mode1=1,超时时间设置错误，不能为0；",
    };
    static const std::array<const char *, 11> writing = {
        "创建串口句柄错误",
        "建立串口句柄通信错误",
        "获取串口状态错误",
        "参数错误:model不等于1和2!",
        "设置串口参数错误!",
        "model=2,写卡错误!",
        "model=1,发送错误!",
        "model=1,接收错误!",
        "model=1,发送错误!",
        "model=1,接收错误!",
        "model=1,数据缓冲区中接受到*字符！",
    };
    // Code -6 gives index 5, the sixth message of the chosen table. Zero and positive codes give a
    // negative index and fall through to the general text, as do codes past the table's end: -12
    // has a message for reading but not for writing.
    const int index = -Code - 1;
    if (Writing && index >= 0 && index < static_cast<int>(writing.size()))
        return QString::fromUtf8(writing[static_cast<size_t>(index)]);
    if (!Writing && index >= 0 && index < static_cast<int>(reading.size()))
        return QString::fromUtf8(reading[static_cast<size_t>(index)]);
    return Writing ? QStringLiteral("写卡失败") : QStringLiteral("读卡失败");
}

} // namespace quendix
