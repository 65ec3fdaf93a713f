#pragma once

#include <QString>

#include <memory>

namespace quendix {

// A magnetic-card reader and writer as the member-card window uses it. The
// card text is the card number, "=", and the check code.
class CardReader
{
public:
    virtual ~CardReader();
    // The text on the card; throws quendix::Exception with the reader's
    // message. An empty text when the reader gave none.
    virtual QString ReadCard(int Port) = 0;
    // Throws quendix::Exception when the card was not written.
    virtual void WriteCard(int Port, const QString &Text) = 0;
};

// The two reader libraries of the settings "磁卡阅读器类型": 0 the standard
// library (a 38-byte text buffer, 1 for success), 1 the extended one (512-byte
// buffers, 0 for success, negative error codes).
enum class CardReaderKind { Standard = 0, Extended = 1 };

// A reader whose library is loaded by name for each call and unloaded after
// it. The library exports
//   int readcard(int port, int mode, char16_t *text, void *extra[, int model, int timeoutMs])
//   int writecard(int port, int mode, const char16_t *text, void *extra[, int model, int timeoutMs])
// the last two arguments for the extended kind only.
std::unique_ptr<CardReader> MakeLibraryCardReader(CardReaderKind Kind);

// The library file each kind loads: a plain name is looked up as the
// dynamic loader does. Tests point them at a fake library; an empty name
// restores the default.
void SetCardReaderLibrary(CardReaderKind Kind, const QString &File);
QString CardReaderLibrary(CardReaderKind Kind);

// The characters a card text may have with each kind: what its buffer holds
// besides the terminating zero.
int CardTextCapacity(CardReaderKind Kind);

// The message of the extended library's result Code for a read or a write
// (the standard library's failures have one text each).
QString CardReaderErrorText(int Code, bool Writing);

} // namespace quendix
