// A card-reader library for the tests, built twice: as the standard kind and,
// with FAKE_EXTENDED, as the extended kind. The "card" is the file named by
// FAKE_CARD_FILE; FAKE_CARD_RESULT, when set, is returned instead of
// success (and nothing is read or written then).
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#ifdef FAKE_EXTENDED
constexpr int kSuccess = 0;
constexpr size_t kTextBytes = 512;
#else
constexpr int kSuccess = 1;
constexpr size_t kTextBytes = 38;
#endif

bool forcedResult(int &result)
{
    const char *forced = std::getenv("FAKE_CARD_RESULT");
    if (!forced || !*forced)
        return false;
    result = std::atoi(forced);
    return true;
}

int readCard(char16_t *text)
{
    int result = 0;
    if (forcedResult(result))
        return result;
    const char *name = std::getenv("FAKE_CARD_FILE");
    FILE *f = name ? std::fopen(name, "rb") : nullptr;
    if (!f)
        return -1;
    const size_t n = std::fread(text, 1, kTextBytes - sizeof(char16_t), f);
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed)
        return -1;
    text[n / sizeof(char16_t)] = 0;
    return kSuccess;
}

int writeCard(const char16_t *text)
{
    int result = 0;
    if (forcedResult(result))
        return result;
    size_t chars = 0;
    // A text without its zero inside the buffer is what overflows a reader.
    while (text[chars] != 0) {
        if (++chars * sizeof(char16_t) >= kTextBytes)
            std::abort();
    }
    const char *name = std::getenv("FAKE_CARD_FILE");
    FILE *f = name ? std::fopen(name, "wb") : nullptr;
    if (!f)
        return -1;
    const bool written = std::fwrite(text, sizeof(char16_t), chars, f) == chars;
    if (std::fclose(f) != 0 || !written)
        return -1;
    return kSuccess;
}

} // namespace

extern "C" {
#ifdef FAKE_EXTENDED
__attribute__((visibility("default"))) int readcard(int, int, char16_t *text, void *, int, int)
{
    return readCard(text);
}
__attribute__((visibility("default"))) int writecard(int, int, char16_t *text, void *, int, int)
{
    return writeCard(text);
}
#else
__attribute__((visibility("default"))) int readcard(int, int, char16_t *text, void *)
{
    return readCard(text);
}
__attribute__((visibility("default"))) int writecard(int, int, char16_t *text, void *)
{
    return writeCard(text);
}
#endif
}
