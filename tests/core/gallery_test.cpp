/*
 * Tests the gallery page: an XHTML document whose style element carries one rule per picture and
 * whose body pairs a div with a heading naming its CSS class. Pages are built from a
 * ConversionList, either as a vector of lines or written in pieces through a callback, and the two
 * forms are compared as text. Other tests read the page back, as XML and in part as HTML, and
 * check that class attributes, headings and selectors agree after unescaping. RecordingProgress
 * notes the progress calls, so their order and the closing End can be checked too.
 */
#include "codecs/error.h"
#include "codecs/lines.h"
#include "core/sheet/conversion_list.h"
#include "core/sheet/gallery.h"
#include "core/sheet/stylesheet.h"
#include "core/sheet/text_lines.h"
#include "core_support.h"
#include "page_reading.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace embedora;
using namespace embedora::test;

namespace {

// The class names the selectors of a sheet define, CSS escapes resolved.
QSet<QString> selectorClasses(const QString& style) {
    QSet<QString> classes;
    static const QRegularExpression selector(QStringLiteral("^\\.(.*) \\{$"),
                                             QRegularExpression::MultilineOption);
    // The first branch takes a hex escape with the one space that ends it, the second a backslash
    // before a literal character. Hex must come first, or the second branch would take only the
    // first digit.
    static const QRegularExpression escape(QStringLiteral("\\\\([0-9a-f]{1,6}) ?|\\\\(.)"));
    auto it = selector.globalMatch(style);
    while (it.hasNext()) {
        QString name = it.next().captured(1);
        QString resolved;
        qsizetype last = 0;
        // Copies the text between escapes and decodes each one. For a\26 b_png: "a" is copied, 26
        // hex gives "&", the match ends at offset 5 with its space, and the rest "b_png" follows,
        // giving a&b_png. Without that space the b would count as a hex digit.
        auto escapes = escape.globalMatch(name);
        while (escapes.hasNext()) {
            const QRegularExpressionMatch m = escapes.next();
            resolved += QStringView(name).mid(last, m.capturedStart() - last);
            resolved += m.captured(1).isEmpty()
                            ? m.captured(2)
                            : QString(QChar(char16_t(m.captured(1).toUInt(nullptr, 16))));
            last = m.capturedEnd();
        }
        // What follows the last escape; with no escape at all, last is still 0 and this is the
        // whole name.
        classes << resolved + name.mid(last);
    }
    return classes;
}

} // namespace

// Qt Test runs the private slots as test functions; a slot ending in _data fills the rows for the
// one of the same name.
class TestGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void goldenPage();
    void emptyListPage();
    void blocksForEveryEntry();
    void awkwardNamesGiveWellFormedMatchingPage();
    void additionalCodeOnlyInRules();
    void additionalCodeSafeInXmlAndHtml_data();
    void additionalCodeSafeInXmlAndHtml();
    void controlCharactersNameOneClass();
    void failureGivesNoPage();
};

void TestGallery::goldenPage() {
    RecordingProgress progress;
    const std::string text = LinesToText(BuildGalleryPage(goldenList(), {}, &progress));
    EMBEDORA_VERIFY_GOLDEN(text, "page.xhtml");
    QCOMPARE(progress.calls.front(), std::string("Begin(15)"));
    QCOMPARE(progress.calls.back(), std::string("End"));

    // As text in pieces, with the pictures read on other threads: the same page.
    for (const unsigned workers : {0u, 2u}) {
        // A fresh recorder for each worker count, so the comparison below covers the whole
        // sequence of calls: reading on other threads must not change their number or order.
        RecordingProgress textProgress;
        std::string written;
        WriteGalleryPage(
            goldenList(), {}, &textProgress,
            [&written](std::string_view piece) { written += piece; }, workers);
        QCOMPARE(written, text);
        QCOMPARE(textProgress.calls, progress.calls);
    }
    // With LF line ends: the same page, every CR LF an LF.
    StyleSheetOptions lf;
    lf.lineEnds = LineEnds::Lf;
    std::string written;
    WriteGalleryPage(
        goldenList(), lf, nullptr, [&written](std::string_view piece) { written += piece; }, 2);
    // The expected text comes from lines built with default options, because the lines themselves
    // hold no line ends; only the joining differs.
    QCOMPARE(written, LinesToText(BuildGalleryPage(goldenList(), {}), LineEnds::Lf));
    QCOMPARE(written.find('\r'), std::string::npos);
}

void TestGallery::emptyListPage() {
    const std::vector<std::string> lines = BuildGalleryPage(ConversionList(), {});
    // 22 lines up to and including the banner at index 21, then the five closing lines. With no
    // entries there is no rule and no block between them.
    QCOMPARE(lines.size(), std::size_t(27));
    QCOMPARE(lines[4], std::string("<meta http-equiv=\"Content-Type\" content=\"text/html; "
                                   "charset=utf-8\" />"));
    QCOMPARE(lines[17], std::string("filter:  progid:DXImageTransform.Microsoft.gradient("
                                    "startColorstr='#FFFFFF',endColorstr='#EBEBEB');"));
    QCOMPARE(lines[21], StyleSheetBanner());
    QCOMPARE(std::vector<std::string>(lines.begin() + 22, lines.end()),
             (std::vector<std::string>{"</style>", "</head>", "<body>", "</body>", "</html>"}));
    QVERIFY(ReadPageAsXml(QByteArray::fromStdString(LinesToText(lines))).error.isEmpty());
}

void TestGallery::blocksForEveryEntry() {
    // The paths are made up and one entry is marked missing, so the blocks have to come from the
    // names alone. The folder is dropped, dots and spaces become underscores, and a leading digit
    // gets an underscore in front. Characters special to markup stay in the class name and are
    // only escaped as entities.
    ConversionList list(std::vector<ConversionEntry>{{"/p/logo.png", EntryMark::Normal},
                                                     {"/p/1 photo.jpg", EntryMark::Missing},
                                                     {"a&b\"<c>.png", EntryMark::NameWarning}});
    QCOMPARE(BuildGalleryBlocks(list),
             (std::vector<std::string>{
                 "<div class=\"logo_png\"></div><h2 style=\"text-align: center;\">CSS Class "
                 "ID:logo_png</h2>",
                 "<div class=\"_1_photo_jpg\"></div><h2 style=\"text-align: center;\">CSS Class "
                 "ID:_1_photo_jpg</h2>",
                 "<div class=\"a&amp;b&quot;&lt;c&gt;_png\"></div><h2 style=\"text-align: "
                 "center;\">CSS Class ID:a&amp;b&quot;&lt;c&gt;_png</h2>",
             }));
}

void TestGallery::awkwardNamesGiveWellFormedMatchingPage() {
    ConversionList list = goldenList();
    // The loop below wants a selector for each div class, so the entry without a rule has to go
    // first.
    list.RemoveAt(list.Count() - 1); // every block with a rule
    const XmlPage page =
        ReadPageAsXml(QByteArray::fromStdString(LinesToText(BuildGalleryPage(list, {}))));
    QVERIFY2(page.error.isEmpty(), qPrintable(page.error));
    QCOMPARE(page.divClasses.size(), list.Count());
    // Equal counts here also keep the index into headings in range in the loop below.
    QCOMPARE(page.headings.size(), list.Count());
    // The XML reader has already resolved the entities, so the class is compared with a plain
    // ampersand.
    QVERIFY(page.divClasses.contains(QStringLiteral("a&b_png")));
    QVERIFY(page.divClasses.contains(QString::fromUtf8("_\xC3\x85lesund_png")));
    QVERIFY(page.divClasses.contains(QStringLiteral("_1_photo_jpg")));
    const QSet<QString> selectors = selectorClasses(page.style);
    for (qsizetype i = 0; i < page.divClasses.size(); ++i) {
        QCOMPARE(page.headings[i], QStringLiteral("CSS Class ID:") + page.divClasses[i]);
        QVERIFY2(selectors.contains(page.divClasses[i]), qPrintable(page.divClasses[i]));
    }
}

void TestGallery::additionalCodeOnlyInRules() {
    ConversionList list;
    list.Append(fixture("pic.bmp"));
    list.Append(fixture("anim.gif"));
    StyleSheetOptions options;
    options.additionalCss = true;
    options.additionalCssLines = {"outline: 3px dotted;"};
    const std::vector<std::string> lines = BuildGalleryPage(list, options);
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == "outline: 3px dotted;")
            at.push_back(i);
    // Each rule takes six lines with the added one next to last: the first fills 22 to 27, the
    // second 28 to 33. The exact list also proves that the fixed styles before the banner do not
    // get the line.
    QCOMPARE(at, (std::vector<std::size_t>{26, 32}));
    QCOMPARE(lines[27], std::string("}"));
}

// Two independent treatments are covered. A style end tag or a CDATA end is rewritten inside the
// line, while any remaining less-than or ampersand puts the whole sheet in a CDATA section.
void TestGallery::additionalCodeSafeInXmlAndHtml_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("embedded"); // the line as it stands in the page
    QTest::addColumn<bool>("cdata");
    QTest::newRow("plain") << "outline: 3px dotted;"
                           << "outline: 3px dotted;" << false;
    QTest::newRow("greater-than") << "content: \"a > b\";"
                                  << "content: \"a > b\";" << false;
    // An HTML reader ends the style element at the first end tag, even inside a CSS string. The
    // backslash breaks up the tag, and in a CSS string an escaped slash is still a slash.
    QTest::newRow("script after style end")
        << "}</style><script>alert(1)</script><style>x{"
        << "}<\\/style><script>alert(1)</script><style>x{" << true;
    QTest::newRow("style end in any case") << "content: \"</STYLE >\";"
                                           << "content: \"<\\/STYLE >\";" << true;
    QTest::newRow("ampersand in url") << "background: url(a.png?x=1&y=2);"
                                      << "background: url(a.png?x=1&y=2);" << true;
    QTest::newRow("less-than in string") << "content: \"a < b\";"
                                         << "content: \"a < b\";" << true;
    // XML forbids this sequence in plain text as well, so it is escaped even though no CDATA
    // section is needed. 3e is the hex code of the greater-than sign, and the space ends the
    // escape.
    QTest::newRow("cdata end") << "content: \"]]>\";"
                               << "content: \"]]\\3e \";" << false;
    // Overlapping brackets: the first "]" stays, each "]]>" after it is escaped, and the last
    // greater-than sign, with no brackets left before it, stays as it is.
    QTest::newRow("cdata ends and ampersand") << "content: \"]]]>]]>> &\";"
                                              << "content: \"]]]\\3e ]]\\3e > &\";" << true;
    QTest::newRow("comment markers") << "/*]]>*/ /*<![CDATA[*/ & { }"
                                     << "/*]]\\3e */ /*<![CDATA[*/ & { }" << true;
}

// Read as XML the page is well-formed; read as HTML the style element ends where it should; both
// give the same sheet, and pages without such code keep their old shape.
void TestGallery::additionalCodeSafeInXmlAndHtml() {
    QFETCH(QString, code);
    QFETCH(QString, embedded);
    QFETCH(bool, cdata);
    ConversionList list;
    list.Append(fixture("pic.bmp"));
    list.Append(fixture("anim.gif"));
    StyleSheetOptions options;
    options.additionalCss = true;
    options.additionalCssLines = {"color: red;", toStd(code)};
    const std::vector<std::string> lines = BuildGalleryPage(list, options);
    const std::string text = LinesToText(lines);
    std::string written;
    WriteGalleryPage(list, options, nullptr,
                     [&written](std::string_view piece) { written += piece; });
    QCOMPARE(written, text);

    const XmlPage page = ReadPageAsXml(QByteArray::fromStdString(text));
    QVERIFY2(page.error.isEmpty(), qPrintable(page.error));
    QCOMPARE(page.divClasses, (QStringList{QStringLiteral("pic_bmp"), QStringLiteral("anim_gif")}));
    const QString html = HtmlStyleText(QByteArray::fromStdString(text));
    // HTML keeps the CDATA markers as text inside their CSS comments, while XML consumes them and
    // leaves empty comments. Only with comments removed can the two sheets be equal.
    QCOMPARE(WithoutCssComments(html), WithoutCssComments(page.style));
    // Had the style element ended early for HTML, its text would stop before the last rule's
    // brace.
    QVERIFY(
        html.endsWith(QStringLiteral("}\n") + (cdata ? QStringLiteral("/*]]>*/\n") : QString())));
    // Once in each of the two pictures' rules.
    QCOMPARE(std::count(lines.begin(), lines.end(), toStd(embedded)), std::ptrdiff_t(2));

    // Without such code nothing is added: the sheet starts and ends where it always did.
    const auto banner = std::find(lines.begin(), lines.end(), StyleSheetBanner());
    // The opening marker takes index 21 and moves the banner down by one.
    QCOMPARE(banner - lines.begin(), std::ptrdiff_t(cdata ? 22 : 21));
    QCOMPARE(lines[21] == "/*<![CDATA[*/", cdata);
    const auto end = std::find(lines.begin(), lines.end(), std::string("</style>"));
    QCOMPARE(*(end - 1), std::string(cdata ? "/*]]>*/" : "}"));
}

// Every control character in a file name: the page and the selector name one class, which a
// tab or line break would otherwise split in the class attribute.
void TestGallery::controlCharactersNameOneClass() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray picture = QByteArray::fromStdString(ReadWholeFile(fixture("pic.bmp")));
    ConversionList list;
    QStringList expected;
    // Goes from 1 to 0x1F, then jumps to 0x7F and stops: 31 + 1 = 32 names. Zero is left out
    // because a file name cannot hold it.
    for (int c = 1; c <= 0x7F; c = c == 0x1F ? 0x7F : c + 1) {
        const std::string name = "a" + std::string(1, char(c)) + "b.bmp";
        const std::string path = toStd(dir.path()) + "/" + name;
        QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(picture), picture.size());
        file.close();
        list.Append(path);
        // The replacement character stands in for the control character. The escape takes exactly
        // four hex digits, so the b after it remains a letter.
        expected << QStringLiteral("a\uFFFDb_bmp");
    }
    QCOMPARE(list.Count(), 32);
    const std::string text = LinesToText(BuildGalleryPage(list, {}));
    const XmlPage page = ReadPageAsXml(QByteArray::fromStdString(text));
    QVERIFY2(page.error.isEmpty(), qPrintable(page.error));
    QCOMPARE(page.divClasses, expected);
    for (const QString& heading : page.headings)
        QCOMPARE(heading, QStringLiteral("CSS Class ID:a\uFFFDb_bmp"));
    QCOMPARE(selectorClasses(page.style), QSet<QString>{QStringLiteral("a\uFFFDb_bmp")});
    // The set above merges equal names, so this counts the rules: every entry keeps its own
    // although all share one class. The default line end is CR LF.
    QCOMPARE(QString::fromStdString(text).count(QStringLiteral(".a\uFFFDb_bmp {\r\n")), 32);
    // No control character is left anywhere but in the line ends.
    std::string rest = text;
    rest.erase(std::remove(rest.begin(), rest.end(), '\r'), rest.end());
    rest.erase(std::remove(rest.begin(), rest.end(), '\n'), rest.end());
    // The cast matters where char is signed: the UTF-8 bytes of the replacement character would be
    // negative and pass for control characters.
    QVERIFY(std::none_of(rest.begin(), rest.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }));
}

void TestGallery::failureGivesNoPage() {
    ConversionList list;
    list.Append(fixture("no-such-file.png"));
    RecordingProgress progress;
    QVERIFY_THROWS_EXCEPTION(Error, (void)BuildGalleryPage(list, {}, &progress));
    // End must follow Begin even when the build throws, and nothing else is reported between them.
    QCOMPARE(progress.calls, (std::vector<std::string>{"Begin(1)", "End"}));
}

// Runs the tests without a GUI application. The moc include after it is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestGallery)
#include "gallery_test.moc"
