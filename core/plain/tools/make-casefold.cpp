// Writes casefold.inc, the ranges of the matcher's case folding, from Qt's
// own (QChar::toCaseFolded), so that the plain matcher folds as the Qt form
// did: cmake --build build --target casefold-table. tst_wildcard checks
// every character against Qt.
#include <QChar>

#include <cstdio>
#include <vector>

int main()
{
    struct Fold
    {
        char32_t from;
        long delta;
    };
    std::vector<Fold> folds;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        const char32_t folded = QChar::toCaseFolded(c);
        if (folded != c)
            folds.push_back({c, long(folded) - long(c)});
    }
    std::printf("// Made by tools/make-casefold.cpp from Qt %s (Unicode's simple case folding):\n"
                "// first, last, step, what folding adds.\n",
                QT_VERSION_STR);
    for (size_t i = 0; i < folds.size();) {
        size_t j = i + 1;
        char32_t step = 1;
        if (j < folds.size() && folds[j].delta == folds[i].delta && folds[j].from - folds[i].from <= 2) {
            step = folds[j].from - folds[i].from;
            while (j < folds.size() && folds[j].delta == folds[i].delta && folds[j].from == folds[j - 1].from + step)
                ++j;
        }
        std::printf("{0x%04X, 0x%04X, %u, %ld},\n", unsigned(folds[i].from), unsigned(folds[j - 1].from),
                    unsigned(step), folds[i].delta);
        i = j;
    }
    return 0;
}
