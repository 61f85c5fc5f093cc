/*
 * Runs tables of patterns and names through brm::WildcardMatch on QString and
 * brm::plain::WildcardMatch on UTF-8 views, and wants one answer from both, so a row fails when
 * either form strays. Two sweeps then hold the plain side's CharacterKey and FoldCase against Qt
 * directly, over hundreds of thousands of byte sequences and over the whole range of code points.
 * Qt is the reference in the sweeps: their expected values are computed at run time, not listed.
 * The sweeps count differences and print the first five, so a broad failure stays readable.
 */
#include "wildcard.h"

#include <plain/text.h>
#include <plain/wildcard.h>

#include <QtTest>

// The matcher through its Qt form and its plain form on UTF-8, and the plain
// form's reading of UTF-8 and case folding against Qt's, character by
// character: the zip libraries match names as the Qt form did.
class tst_Wildcard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void match_data();
    void match();
    void utf8AsQtReadsIt_data();
    void utf8AsQtReadsIt();
    void everyByteSequenceAsQt();
    void foldsEveryCharacterAsQt();
};

namespace {

// Appends byte by byte, so a zero byte stays in the text; the sweep over byte sequences needs
// that.
QByteArray bytes(std::initializer_list<unsigned char> values)
{
    QByteArray out;
    for (unsigned char value : values)
        out.append(char(value));
    return out;
}

// Stops at the first NUL, so a text that holds one has to use the list form above.
QByteArray bytes(const char* text)
{
    return QByteArray(text);
}

// Borrows the bytes without copying them: the QByteArray must outlive the view. The size is passed
// along because a text may contain NUL.
std::string_view view(const QByteArray& text)
{
    return std::string_view(text.constData(), size_t(text.size()));
}

// What Qt reads in UTF-8, character by character.
std::u32string qtCharacters(const QByteArray& utf8)
{
    const QString text = QString::fromUtf8(utf8);
    std::u32string out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A surrogate pair becomes one entry, and the extra ++i steps over its low half: D83D DE00
        // gives the single character 1F600. Without it the lengths would differ from a reading by
        // code points.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(text[i], text[i + 1]), ++i;
        out.push_back(c);
    }
    return out;
}

QString hex(const std::u32string& text)
{
    QStringList parts;
    for (char32_t c : text)
        parts << QString::number(uint(c), 16);
    return parts.join(u' ');
}

} // namespace

void tst_Wildcard::match_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");

    // "*.*" takes in names without a dot and even the empty name, while "a.*" further down still
    // insists on its dot.
    QTest::newRow("star-dot-star with dot") << "*.*" << "a.txt" << true;
    QTest::newRow("star-dot-star without dot") << "*.*" << "README" << true;
    QTest::newRow("star-dot-star empty") << "*.*" << "" << true;
    QTest::newRow("star empty") << "*" << "" << true;
    QTest::newRow("star any") << "*" << "x.y.z" << true;
    QTest::newRow("case ignored") << "travail??.zip" << "TRAVAIL01.ZIP" << true;
    QTest::newRow("accented case ignored") << "été*.txt" << "ÉTÉ 2026.TXT" << true;
    QTest::newRow("question needs one") << "a?" << "a" << false;
    QTest::newRow("question is one") << "a?" << "ab" << true;
    QTest::newRow("question not two") << "a?" << "abc" << false;
    QTest::newRow("question outside basic plane") << "?.txt" << QString::fromUcs4(U"\U0001F600.txt") << true;
    QTest::newRow("two digits") << "Travail??.zip" << "Travail1.zip" << false;
    // The second star has to grow again after a first success: in "xaybzab" the b at index 3 fits
    // but leaves "zab" over, so the star must take "ybza" for the last b to end the name. The next
    // row ends in a, so no choice helps.
    QTest::newRow("backtracking") << "*a*b" << "xaybzab" << true;
    QTest::newRow("backtracking fails") << "*a*b" << "xaybza" << false;
    QTest::newRow("extension mask") << "*.txt" << "notes.TXT" << true;
    QTest::newRow("extension mask other") << "*.txt" << "notes.txt.bak" << false;
    QTest::newRow("literal") << "abc" << "abd" << false;
    QTest::newRow("trailing stars") << "abc**" << "abc" << true;
    QTest::newRow("dot star is not special") << "a.*" << "a" << false;
    // Letters beyond ASCII fold as Qt folds them, no more, no less.
    QTest::newRow("É and é") << "É" << "é" << true;
    QTest::newRow("é and É") << "é" << "É" << true;
    QTest::newRow("é and e") << "é" << "e" << false;
    QTest::newRow("œ and Œ") << "Cœur*" << "CŒUR.txt" << true;
    QTest::newRow("ÿ and Ÿ") << "ÿ" << "Ÿ" << true;
    // Folding maps one character to one character: U+1E9E folds to ß, but ß does not spread into
    // "ss", as the next row checks.
    QTest::newRow("sharp s and capital sharp s") << "ß" << "ẞ" << true;
    QTest::newRow("sharp s is not ss") << "ß" << "ss" << false;
    QTest::newRow("final sigma and sigma") << "ς" << "Σ" << true;
    QTest::newRow("Kelvin sign and k") << "k" << "\u212A" << true;
    QTest::newRow("long s and s") << "s" << "\u017F" << true;
    QTest::newRow("dotted capital I is not i") << "i" << "\u0130" << false;
    QTest::newRow("dotless i is not I") << "I" << "\u0131" << false;
    // Title case U+01C5 and lower case U+01C6 meet in U+01C6; neither is the upper case letter of
    // the set.
    QTest::newRow("title case dz") << "\u01C5" << "\u01C6" << true;
    QTest::newRow("Cyrillic") << "Ж*" << "жук" << true;
    // U+10400 folds to U+10428. Both are surrogate pairs in UTF-16, so folding unit by unit would
    // miss this.
    QTest::newRow("Deseret, outside the basic plane")
        << QString::fromUcs4(U"\U00010400") << QString::fromUcs4(U"\U00010428") << true;
    QTest::newRow("Adlam, the last folded block")
        << QString::fromUcs4(U"\U0001E900") << QString::fromUcs4(U"\U0001E922") << true;
    QTest::newRow("Cherokee lower case folds to upper") << "\uAB70" << "\u13A0" << true;
    QTest::newRow("question is one Cherokee letter") << "?" << "\uAB70" << true;
}

void tst_Wildcard::match()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(brm::WildcardMatch(pattern, name), matches);
    // The same strings go to the plain form as UTF-8. The arrays are named locals because the
    // views point into them. QCOMPARE leaves the function on failure, so a row that fails in the
    // Qt form does not reach this point.
    const QByteArray p = pattern.toUtf8(), n = name.toUtf8();
    QCOMPARE(brm::plain::WildcardMatch(view(p), view(n)), matches);
}

void tst_Wildcard::utf8AsQtReadsIt_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("matches");
    // Names from the disk or from other archivers need not be UTF-8: each
    // byte that begins no character is one U+FFFD, as Qt reads it.
    QTest::newRow("a stray byte is one character") << bytes("?.txt") << bytes("\xe9.txt") << true;
    // E9 and 82 differ as bytes, but both are read as U+FFFD and therefore match.
    QTest::newRow("stray bytes are alike") << bytes("\xe9.txt") << bytes("\x82.txt") << true;
    QTest::newRow("a cut character is one per byte") << bytes("??") << bytes("\xe2\x82") << true;
    QTest::newRow("a cut character is not one") << bytes("?") << bytes("\xe2\x82") << false;
    // C0 AF would be 2F if overlong forms were accepted; instead it is two characters, neither of
    // them a slash. The literal is split before "b" because b is a hex digit and would be drawn
    // into the escape.
    QTest::newRow("an overlong slash is no slash") << bytes("a/b") << bytes("a\xc0\xaf" "b") << false;
    QTest::newRow("an encoded surrogate is three") << bytes("???") << bytes("\xed\xa0\x80") << true;
    // F4 90 80 80 would be U+110000, one past the last code point, so the four bytes are refused
    // one by one.
    QTest::newRow("above U+10FFFF is four") << bytes("????") << bytes("\xf4\x90\x80\x80") << true;
    QTest::newRow("a byte-order mark at the start is nothing") << bytes("abc") << bytes("\xef\xbb\xbf" "abc") << true;
    QTest::newRow("a byte-order mark further on counts") << bytes("abc") << bytes("ab\xef\xbb\xbf" "c") << false;
    // The first mark vanishes and the second stays as a character, which the question mark takes.
    QTest::newRow("only the first byte-order mark goes") << bytes("?abc") << bytes("\xef\xbb\xbf\xef\xbb\xbf" "abc") << true;
    QTest::newRow("star over stray bytes") << bytes("*.TXT") << bytes("\xff\xfe\x80.txt") << true;
}

void tst_Wildcard::utf8AsQtReadsIt()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, name);
    QFETCH(bool, matches);
    QCOMPARE(brm::WildcardMatch(QString::fromUtf8(pattern), QString::fromUtf8(name)), matches);
    QCOMPARE(brm::plain::WildcardMatch(view(pattern), view(name)), matches);
}

void tst_Wildcard::everyByteSequenceAsQt()
{
    // Every text of one and two bytes, and texts of three and four bytes
    // made of the bytes where UTF-8's rules change.
    const unsigned char edges[] = {0x00, 0x2F, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBB, 0xBF,
                                   0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    QList<QByteArray> texts;
    for (int a = 0; a < 256; ++a) {
        texts << QByteArray(1, char(a));
        for (int b = 0; b < 256; ++b)
            texts << bytes({uchar(a), uchar(b)});
    }
    // The edges include the second bytes where a lead byte's range ends: E0 needs at least A0, ED
    // at most 9F, F0 at least 90 and F4 at most 8F. EF, BB and BF together make the byte-order
    // mark. The 22 values give 10648 texts of three bytes and 234256 of four.
    for (unsigned char a : edges)
        for (unsigned char b : edges)
            for (unsigned char c : edges) {
                texts << bytes({a, b, c});
                for (unsigned char d : edges)
                    texts << bytes({a, b, c, d});
            }
    int differences = 0;
    for (const QByteArray& text : std::as_const(texts)) {
        // Qt's side is not folded, so with false the key has to keep case: 41 must come out as 41,
        // not 61.
        const std::u32string ours = brm::plain::CharacterKey(view(text), false);
        const std::u32string qt = qtCharacters(text);
        // The count rises on a mismatch alone, since && stops before it otherwise. With eight
        // differences, five are printed and the final QCOMPARE reports 8.
        if (ours != qt && ++differences <= 5)
            qWarning() << text.toHex(' ') << "reads as" << hex(ours) << "where Qt reads" << hex(qt);
    }
    QCOMPARE(differences, 0);
}

void tst_Wildcard::foldsEveryCharacterAsQt()
{
    int differences = 0;
    // The range takes in the surrogates D800 to DFFF and the last code point, so FoldCase has to
    // answer for values that are no characters too.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (brm::plain::FoldCase(c) != QChar::toCaseFolded(c) && ++differences <= 5)
            qWarning("U+%04X folds to U+%04X where Qt folds it to U+%04X (remake core/plain/casefold.inc)",
                     uint(c), uint(brm::plain::FoldCase(c)), uint(QChar::toCaseFolded(c)));
    }
    QCOMPARE(differences, 0);
}

QTEST_APPLESS_MAIN(tst_Wildcard)
#include "tst_wildcard.moc"
