// embedora-cli with additional CSS and file names that could break the markup of the page or the
// lines of a files list.
#include "cli_run.h"
#include "page_reading.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace embedora::test;

namespace {

// Runs embedora-cli in a fresh temporary folder and reads its output back to see that CSS, SVG
// text and file names can't break out of where they are put. The page tests parse the same bytes
// twice, as XML and as HTML, and require the same style sheet from both once CSS comments are
// dropped. The files-list tests check that a path with a line break is refused with nothing
// written. init() must have run before path() or run() is used, as both depend on the folder it
// makes.
const QString kFixtures = QStringLiteral(EMBEDORA_FIXTURES "/core/");

// The arguments as bytes, so that names need not be UTF-8.
CliResult run(const QString& dir, const QList<QByteArray>& args) {
    // RunCli takes strings, so each name is decoded the way Qt decodes file names.
    QStringList list;
    for (const QByteArray& arg : args)
        list << QFile::decodeName(arg);
    return RunCli(list, dir);
}

} // namespace

// Each test function, and each data row of one, starts from a folder that holds only logo.png, so
// files written by one row can't reach the next.
class TestPageMarkup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void extraCss_data();
    void extraCss();
    void svgTextInThePage_data();
    void svgTextInThePage();
    void controlCharactersInNames();
    void filesListRefusesLineBreaks_data();
    void filesListRefusesLineBreaks();
    void filesListToStandardOutput();

private:
    // Assigning a new folder in init() destroys the old one, and QTemporaryDir then deletes its
    // contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Only joins the name to the folder; nothing is created.
    QString path(const QString& name) const { return m_dir->filePath(name); }
};

void TestPageMarkup::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(WriteFileBytes(path(QStringLiteral("logo.png")),
                           ReadFileBytes(kFixtures + QStringLiteral("logo.png"))));
}

void TestPageMarkup::extraCss_data() {
    QTest::addColumn<QByteArray>("css");
    QTest::addColumn<QByteArray>("embedded");
    // The backslash stops HTML from seeing an end tag, while the script tag may stay, as it is
    // plain text inside a style element. The line end also changes from LF to CR LF.
    QTest::newRow("script") << QByteArray("</style><script>alert(1)</script>\n")
                            << QByteArray("<\\/style><script>alert(1)</script>\r\n");
    QTest::newRow("ampersand") << QByteArray("background: url(a.png?x=1&y=2);\n")
                               << QByteArray("background: url(a.png?x=1&y=2);\r\n");
    QTest::newRow("text with < and &")
        << QByteArray("content: \"a & b < c\";\n") << QByteArray("content: \"a & b < c\";\r\n");
    // "]]>" would close a CDATA section, so the ">" becomes the CSS escape \3e. The space after it
    // ends the escape and is not part of the value.
    QTest::newRow("cdata end") << QByteArray("content: \"]]>\";\n")
                               << QByteArray("content: \"]]\\3e \";\r\n");
}

// Read as XML the page is well-formed, read as HTML its style element ends where it should, and
// both readings give the same sheet with the code in it.
void TestPageMarkup::extraCss() {
    QFETCH(QByteArray, css);
    QFETCH(QByteArray, embedded);
    QVERIFY(WriteFileBytes(path(QStringLiteral("extra.css")), css));
    // The command runs in the temporary folder, so the relative names resolve there.
    const CliResult result =
        run(m_dir->path(), {"page", "--extra-css", "extra.css", "logo.png", "-o", "p.html"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    const QByteArray page = ReadFileBytes(path(QStringLiteral("p.html")));
    QVERIFY(page.contains(embedded));
    const XmlPage xml = ReadPageAsXml(page);
    QVERIFY2(xml.error.isEmpty(), qPrintable(xml.error));
    // One picture gives one div, its class being the file name with the dot turned into an
    // underscore.
    QCOMPARE(xml.divClasses, QStringList{QStringLiteral("logo_png")});
    // Two empty sheets would also be equal, so the comparison below needs this check first.
    QVERIFY(!xml.style.isEmpty());
    QCOMPARE(WithoutCssComments(HtmlStyleText(page)), WithoutCssComments(xml.style));
    // If the page holds a script tag at all, it must be found in the text that HTML takes as the
    // style element.
    QVERIFY(!page.contains("<script") || HtmlStyleText(page).contains(QStringLiteral("<script")));
}

void TestPageMarkup::svgTextInThePage_data() {
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QByteArray>("css"); // extra lines; "<" in them puts the sheet in CDATA
    // The SVG brings its own CDATA section, a "]]>" inside an attribute, an escaped style end tag
    // and both kinds of quotes.
    const QByteArray styled = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
                              "<style><![CDATA[rect { fill: #f00 }]]></style>"
                              "<desc a=\"]]>\">x ]]&gt; &amp; &lt;/style> 'q'</desc>"
                              "<rect width=\"4\" height=\"4\"/></svg>\n";
    QTest::newRow("markup in the SVG") << styled << QByteArray();
    QTest::newRow("markup in the SVG, sheet in CDATA") << styled << QByteArray("content: \"<\";\n");
}

// An SVG's text holds nothing that ends the style element, its CDATA section or XML text.
void TestPageMarkup::svgTextInThePage() {
    QFETCH(QByteArray, svg);
    QFETCH(QByteArray, css);
    QVERIFY(WriteFileBytes(path(QStringLiteral("s.svg")), svg));
    QVERIFY(WriteFileBytes(path(QStringLiteral("extra.css")), css));
    QList<QByteArray> args{"page", "s.svg", "-o", "p.html"};
    // The file is written in both rows, but only a row with extra lines passes it to the command.
    if (!css.isEmpty())
        args << "--extra-css"
             << "extra.css";
    QCOMPARE(run(m_dir->path(), args).exitCode, 0);
    const QByteArray page = ReadFileBytes(path(QStringLiteral("p.html")));
    const XmlPage xml = ReadPageAsXml(page);
    QVERIFY2(xml.error.isEmpty(), qPrintable(xml.error));
    QCOMPARE(xml.divClasses, QStringList{QStringLiteral("s_svg")});
    QCOMPARE(WithoutCssComments(HtmlStyleText(page)), WithoutCssComments(xml.style));
    // Without -o the sheet goes to standard output, which gives the data URI to look for in the
    // page.
    const CliResult sheet = run(m_dir->path(), {"css", "s.svg"});
    // The URI ends before the next double quote: with "data:" at 20 and the quote at 50, mid()
    // takes 30 bytes.
    const qsizetype start = sheet.out.indexOf("data:");
    const QByteArray uri = sheet.out.mid(start, sheet.out.indexOf('"', start) - start);
    // %3C is the percent-encoded "<" that opens the SVG, so no bare "<" starts the embedded text.
    QVERIFY(uri.startsWith("data:image/svg+xml,%3C"));
    QVERIFY(xml.style.contains(QString::fromUtf8(uri)));
}

// Every control character that a file name may hold: page and selector name the same class.
void TestPageMarkup::controlCharactersInNames() {
    const QByteArray png = ReadFileBytes(path(QStringLiteral("logo.png")));
    QList<QByteArray> args{"page"};
    // Runs from 1 to 0x1F, jumps to 0x7F and then stops at 0x80: 31 + 1 = 32 names. Zero is left
    // out because a file name can't hold it.
    for (int c = 1; c <= 0x7F; c = c == 0x1F ? 0x7F : c + 1) {
        const QByteArray name = "a" + QByteArray(1, char(c)) + "b.png";
        QVERIFY(WriteFileBytes(path(QFile::decodeName(name)), png));
        args << name;
    }
    args << "-o"
         << "p.html";
    const CliResult result = run(m_dir->path(), args);
    QCOMPARE(result.exitCode, 0);
    const QByteArray page = ReadFileBytes(path(QStringLiteral("p.html")));
    const XmlPage xml = ReadPageAsXml(page);
    QVERIFY2(xml.error.isEmpty(), qPrintable(xml.error));
    // Each control character becomes U+FFFD, so the 32 different files all end up with one class
    // name.
    QCOMPARE(xml.divClasses, QStringList(32, QStringLiteral("a\uFFFDb_png")));
    // The literal is split because a hex escape takes all the hex digits that follow, and the "b"
    // would be read as part of \xBD.
    QCOMPARE(page.count(".a\xEF\xBF\xBD"
                        "b_png {\r\n"),
             32);
    QCOMPARE(page.count("<div class=\"a\xEF\xBF\xBD"
                        "b_png\"></div>"),
             32);
}

void TestPageMarkup::filesListRefusesLineBreaks_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("LF") << QByteArray("a\nb.png") << QByteArray("list.txt");
    QTest::newRow("CR") << QByteArray("a\rb.png") << QByteArray("list.txt");
    QTest::newRow("LF, to standard output") << QByteArray("a\nb.png") << QByteArray("/dev/stdout");
}

void TestPageMarkup::filesListRefusesLineBreaks() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, target);
    // An existing list with known bytes shows whether a refused command has touched its target.
    QVERIFY(WriteFileBytes(path(QStringLiteral("list.txt")), "old.png\r\n"));
    // The good name comes first, so the empty output and the unchanged list also show that nothing
    // is written before the bad name is met.
    const CliResult result = run(m_dir->path(), {"files-list", "-o", target, "logo.png", name});
    QCOMPARE(result.exitCode, 1);
    QByteArray shown = name;
    // The message shows line breaks as escapes, which keeps it on one line.
    shown.replace('\r', "\\r").replace('\n', "\\n");
    QCOMPARE(result.err, "embedora-cli: \"" + shown +
                             "\" can't be saved in a files list: it holds a line break (CR or "
                             "LF), and a files list has one path per line\n");
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(ReadFileBytes(path(QStringLiteral("list.txt"))), QByteArray("old.png\r\n"));
    // Hidden files are listed too, so a temporary file left behind would show. The list is sorted
    // by name, which puts list.txt before logo.png.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("list.txt"), QStringLiteral("logo.png")}));
}

void TestPageMarkup::filesListToStandardOutput() {
    // Only logo.png exists in the folder: the command saves paths without needing the pictures,
    // and a space in a path is written as it is.
    const CliResult result =
        run(m_dir->path(), {"files-list", "-o", "/dev/stdout", "logo.png", "a b.png", "c.jpg"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QByteArray("logo.png\r\na b.png\r\nc.jpg\r\n"));
}

QTEST_GUILESS_MAIN(TestPageMarkup)
#include "page_markup_test.moc"
