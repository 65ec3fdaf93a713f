// The card reader over the fake reader libraries.
#include "client/retail/CardReader.h"
#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

using namespace quendix;

namespace {

// The card is a file in the test's own temporary directory, and it does not exist until the first
// write. Environment variables belong to the whole process, so SetUp sets them anew for each test
// instead of relying on the one before.
class CardReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("FAKE_CARD_FILE", m_dir.filePath(QStringLiteral("card")).toLocal8Bit());
        // A result left in the environment would be returned by the fake in place of real reading
        // and writing.
        qunsetenv("FAKE_CARD_RESULT");
        SetCardReaderLibrary(CardReaderKind::Standard, QStringLiteral(FAKE_STANDARD_READER));
        SetCardReaderLibrary(CardReaderKind::Extended, QStringLiteral(FAKE_EXTENDED_READER));
    }
    void TearDown() override
    {
        qunsetenv("FAKE_CARD_RESULT");
        SetCardReaderLibrary(CardReaderKind::Standard, QString());
        SetCardReaderLibrary(CardReaderKind::Extended, QString());
    }

    // Gives the message of the Exception thrown by Call, or an empty text when it returns
    // normally, so a call that wrongly succeeds fails the comparison with an expected message.
    static QString failure(const std::function<void()> &Call)
    {
        try {
            Call();
        } catch (const Exception &e) {
            return e.message();
        }
        return QString();
    }

    QTemporaryDir m_dir;
};

TEST_F(CardReaderTest, WhatIsWrittenIsReadBackWithEitherLibrary)
{
    for (CardReaderKind kind : {CardReaderKind::Standard, CardReaderKind::Extended}) {
        const auto reader = MakeLibraryCardReader(kind);
        // Both kinds use the same file, and the fake truncates it on writing, so the second round
        // does not see leftovers of the first.
        reader->WriteCard(1, QStringLiteral("会员0001=123456"));
        EXPECT_EQ(reader->ReadCard(1), QStringLiteral("会员0001=123456"));
    }
}

TEST_F(CardReaderTest, ATextLongerThanTheStandardBufferIsRefusedBeforeTheCall)
{
    // 18 characters and the zero fill the 38 bytes; the fake aborts on more.
    const auto reader = MakeLibraryCardReader(CardReaderKind::Standard);
    reader->WriteCard(1, QStringLiteral("123456789AB=123456"));
    // One character more makes 19, which is 38 bytes before the zero, and there the fake would
    // abort the test program. Getting a message instead shows that the check comes before the
    // library call, and the read below shows that the card kept its former text.
    EXPECT_EQ(failure([&] { reader->WriteCard(1, QStringLiteral("123456789ABC=123456")); }),
              QStringLiteral("对不起，磁卡上最多只能写18个字符，“123456789ABC=123456”太长了"));
    EXPECT_EQ(reader->ReadCard(1), QStringLiteral("123456789AB=123456"));
}

TEST_F(CardReaderTest, EveryResultOfTheExtendedLibraryHasItsText)
{
    // Reading and writing have separate texts for one code: -7 is an exit character when reading
    // but a sending error when writing. Codes without a text of their own, such as 7, get the
    // general failure.
    struct Case {
        int code;
        const char *reading;
        const char *writing;
    };
    const Case cases[] = {
        {-1, "创建串口句柄错误!", "创建串口句柄错误"},
        {-2, "建立串口句柄通信错误!", "建立串口句柄通信错误"},
        {-3, "获取串口状态错误!", "获取串口状态错误"},
        {-4, "参数错误:model不等于1和2!", "参数错误:model不等于1和2!"},
        {-5, "设置串口参数错误!", "设置串口参数错误!"},
        {-6, "model=2,发送命令码，但接受到的并非合法的数据序列!", "model=2,写卡错误!"},
        {-7, "model=2,发现异常退出字符!", "model=1,发送错误!"},
        {-8, "model=1,发送错误!", "model=1,接收错误!"},
        {-9, "model=1,接收错误!", "model=1,发送错误!"},
        {-10, "model=1,发送错误!", "model=1,接收错误!"},
        {-11, "model=1,发送错误!", "model=1,数据缓冲区中接受到*字符！"},
        {-12, "model=1,数据缓冲区中接受到*字符！", "写卡失败"},
        {-13, "mode1=1,超时时间设置错误，不能为0；", "写卡失败"},
        {-14, "读卡失败", "写卡失败"},
        {7, "读卡失败", "写卡失败"},
    };
    const auto reader = MakeLibraryCardReader(CardReaderKind::Extended);
    for (const Case &c : cases) {
        // The fake looks at the environment on each call, so one reader serves all cases. A forced
        // result returns before the file is touched, so no card has to be written first.
        qputenv("FAKE_CARD_RESULT", QByteArray::number(c.code));
        EXPECT_EQ(failure([&] { reader->ReadCard(2); }), QString::fromUtf8(c.reading)) << c.code;
        EXPECT_EQ(failure([&] { reader->WriteCard(2, QStringLiteral("C1=123456")); }), QString::fromUtf8(c.writing))
            << c.code;
    }
}

TEST_F(CardReaderTest, TheStandardLibraryFailsReadingWithNoTextAndWritingWithItsMessage)
{
    // Success is 1 for the standard kind, so 0 is a failure here, while for the extended kind 0
    // would be success.
    qputenv("FAKE_CARD_RESULT", "0");
    const auto reader = MakeLibraryCardReader(CardReaderKind::Standard);
    EXPECT_EQ(reader->ReadCard(1), QString());
    EXPECT_EQ(failure([&] { reader->WriteCard(1, QStringLiteral("C1=123456")); }), QStringLiteral("写卡失败"));
}

TEST_F(CardReaderTest, AMissingLibraryOrFunctionIsNamed)
{
    SetCardReaderLibrary(CardReaderKind::Extended, m_dir.filePath(QStringLiteral("none.so")));
    const auto reader = MakeLibraryCardReader(CardReaderKind::Extended);
    EXPECT_EQ(failure([&] { reader->ReadCard(1); }),
              QStringLiteral("加载动态连接库错误：") + m_dir.filePath(QStringLiteral("none.so")));
    // A library without the reader's functions.
    SetCardReaderLibrary(CardReaderKind::Extended, QStringLiteral("libm.so.6"));
    // The reader made above is kept, so this also expects the new path to be used after a failed
    // load. This library loads but lacks readcard and writecard, hence a message other than the
    // one for a missing file.
    EXPECT_EQ(failure([&] { reader->ReadCard(1); }), QStringLiteral("装入读卡函数出错"));
    EXPECT_EQ(failure([&] { reader->WriteCard(1, QStringLiteral("C1=1")); }), QStringLiteral("装入写卡函数出错"));
}

} // namespace
