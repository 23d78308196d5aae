// The pattern language of IMAGE arguments, without the file system: names against one
// component, and braces into patterns.
#include "cli/patterns.h"
#include "codecs/error.h"

#include <QTest>

#include <string>
#include <vector>

using namespace embedora;
using namespace embedora::cli;

// Checks the two steps an IMAGE pattern goes through, on plain strings. ExpandBraces turns one
// pattern into several, and MatchesComponent then tests a single name against a pattern whose
// braces are already gone. Both read a backslash as an escape, so expansion has to hand it on for
// matching to use. Each table row is one run of the test function that shares its name.
class TestPatterns : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matchesComponent_data();
    void matchesComponent();
    void expandBraces_data();
    void expandBraces();
    void tooManyAlternatives();
};

void TestPatterns::matchesComponent_data() {
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("matches");
    // The row's title is made of its values, such as "*.png ~ a.png", so a failure names the
    // pattern at once.
    const auto row = [](const char* pattern, const char* name, bool matches) {
        QTest::addRow("%s %s %s", pattern, matches ? "~" : "!~", name)
            << QByteArray(pattern) << QByteArray(name) << matches;
    };
    row("*", "a.png", true);
    row("*", "", true);
    row("*.png", "a.png", true);
    // The pattern must cover the whole name, not just its start.
    row("*.png", "a.png.bak", false);
    // Case counts, whatever the file system does.
    row("*.png", "a.PNG", false);
    row("a*b*c", "aXXbYYbZc", true);
    row("a*b*c", "aXXbYYbZ", false);
    row("*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false); // backtracks, stays linear
    row("?.png", "a.png", true);
    row("?.png", "ab.png", false);
    row("?.png", "\xc3\xa9.png", true); // one character of two bytes
    row("??.png", "\xc3\xa9.png", false);
    row("?.png", "\xff.png", true); // a byte that starts no character is one
    row("[abc].png", "b.png", true);
    row("[abc].png", "d.png", false);
    row("[a-c0-9].png", "7.png", true);
    row("[!a-c].png", "b.png", false);
    row("[^a-c].png", "d.png", true);
    // A "]" right after the opening bracket belongs to the set and doesn't end it.
    row("[]x].png", "].png", true);
    // The same holds after "!": this set is "anything but ]".
    row("[!]].png", "].png", false);
    // A "-" with nothing after it stands for itself.
    row("[a-].png", "-.png", true);
    // The range is U+00E0 to U+00FF and the letter is U+00E9; comparing single bytes could not
    // decide this.
    row("[\xc3\xa0-\xc3\xbf].png", "\xc3\xa9.png", true); // a range of code points
    row("[\xc3\xa0-\xc3\xbf].png", "z.png", false);
    row("a[1.png", "a[1.png", true); // "[" without "]" is itself
    row("a\\[1\\].png", "a[1].png", true);
    row("a\\*", "a*", true);
    row("a\\*", "ab", false);
    // A backslash at the end has nothing to escape and matches a backslash.
    row("a\\", "a\\", true);
    // A leading dot must be written out in the pattern: neither "*" nor "?" nor even a set that
    // contains the dot matches it.
    row("*", ".hidden", false);
    row("?hidden", ".hidden", false);
    row("[.]hidden", ".hidden", false);
    row(".*", ".hidden", true);
    row("{a,b}", "{a,b}", true); // braces are expanded before, never here
}

void TestPatterns::matchesComponent() {
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, name);
    QFETCH(bool, matches);
    QCOMPARE(MatchesComponent(pattern.toStdString(), name.toStdString()), matches);
}

void TestPatterns::expandBraces_data() {
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArrayList>("patterns");
    QTest::newRow("none") << QByteArray("icons/*.png") << QByteArrayList{"icons/*.png"};
    QTest::newRow("two") << QByteArray("*.{png,svg}") << QByteArrayList{"*.png", "*.svg"};
    QTest::newRow("empty alternative")
        << QByteArray("logo{,@2x}.png") << QByteArrayList{"logo.png", "logo@2x.png"};
    QTest::newRow("nested") << QByteArray("i/{a,b{1,2}}.png")
                            << QByteArrayList{"i/a.png", "i/b1.png", "i/b2.png"};
    // The leftmost group changes slowest, so the order follows the way the pattern is written.
    QTest::newRow("two groups") << QByteArray("{a,b}{1,2}")
                                << QByteArrayList{"a1", "a2", "b1", "b2"};
    // A group without a comma offers no choice and keeps its braces.
    QTest::newRow("no comma") << QByteArray("{a}.png") << QByteArrayList{"{a}.png"};
    QTest::newRow("not closed") << QByteArray("{a,b.png") << QByteArrayList{"{a,b.png"};
    // The first brace is never closed and stays as text; the inner group still expands.
    QTest::newRow("open before a group") << QByteArray("{x{a,b}") << QByteArrayList{"{xa", "{xb"};
    QTest::newRow("escaped") << QByteArray("\\{a,b}") << QByteArrayList{"\\{a,b}"};
    // The escaped comma doesn't split, and its backslash stays for the matching step.
    QTest::newRow("escaped comma") << QByteArray("{a\\,b,c}") << QByteArrayList{"a\\,b", "c"};
    QTest::newRow("across folders")
        << QByteArray("{icons,img}/*.png") << QByteArrayList{"icons/*.png", "img/*.png"};
}

void TestPatterns::expandBraces() {
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArrayList, patterns);
    QByteArrayList got;
    for (const std::string& each : ExpandBraces(pattern.toStdString()))
        got << QByteArray::fromStdString(each);
    // The lists are compared in order, so a change in the order of expansion fails too.
    QCOMPARE(got, patterns);
}

// Alternatives multiply; past a bound the pattern is refused rather than taking all memory.
void TestPatterns::tooManyAlternatives() {
    std::string pattern;
    for (int i = 0; i < 12; ++i)
        pattern += "{a,b}";
    // Twelve groups of two make 2^12 = 4096 patterns, exactly the bound, which is still allowed.
    QCOMPARE(ExpandBraces(pattern).size(), std::size_t(4096));
    // One more group would double that to 8192.
    pattern += "{a,b}";
    try {
        (void)ExpandBraces(pattern);
        QFAIL("no error");
    } catch (const Error& e) {
        QCOMPARE(std::string(e.what()),
                 "\"" + pattern + "\" makes more than 4096 patterns of its braces");
    }
}

QTEST_GUILESS_MAIN(TestPatterns)
#include "patterns_test.moc"
