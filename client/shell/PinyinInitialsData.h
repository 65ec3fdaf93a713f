#pragma once

namespace quendix {

// Initial pinyin letters of consecutive code points from first on.
struct PinyinInitialsRun {
    char32_t first;
    int length;
    const char *letters;
};

extern const PinyinInitialsRun kPinyinInitialsRuns[];
extern const int kPinyinInitialsRunCount;

} // namespace quendix
