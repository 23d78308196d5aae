/*
 * Checks path splitting, base64 data URIs, line splitting and HTML colour parsing against exact
 * results. Three of the tests are table driven: a slot ending in _data fills rows, and Qt Test
 * runs the slot of the same name once per row, where QFETCH reads the columns by name. The tests
 * that touch files share one temporary folder owned by the test object; the others work on strings
 * in memory.
 */
#include "codecs/error.h"
#include "codecs/paths.h"
#include "core/picture/color.h"
#include "core/sheet/internal/data_uri.h"
#include "core/sheet/text_lines.h"
#include "core_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>

using namespace embedora;
using embedora::test::toStd;

class TestDataUri : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileNameAndExtension_data();
    void fileNameAndExtension();
    void fileDataUris_data();
    void fileDataUris();
    void unreadableFileFails();
    void streamDataUriEncodesAllBytes();
    void splitLines_data();
    void splitLines();
    void htmlColors();

private:
    // Made with the test object and removed with its contents when that object is destroyed, so
    // tests may leave files in it.
    QTemporaryDir m_dir;
};

void TestDataUri::fileNameAndExtension_data() {
    // The column names and types here must match the QFETCH lines of the test slot, or the run
    // stops there.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    // Only "/" separates folders: "\\" and ":" are characters of a Linux file name.
    QTest::newRow("backslash and colon") << "/img/a\\b 12:30.old.png"
                                         << "a\\b 12:30.old.png"
                                         << ".png";
    // The backslash does not end a folder, so the last dot still lies within the file name and the
    // extension runs from it to the end, backslash included.
    QTest::newRow("dot before backslash") << "/img/a.b\\c"
                                          << "a.b\\c"
                                          << ".b\\c";
    QTest::newRow("unix") << "/home/u/a.b/photo.JPG"
                          << "photo.JPG"
                          << ".JPG";
    // A dot counts only after the last "/": the one in "a.b" must not give "readme" an extension.
    QTest::newRow("dot only in folder") << "/a.b/readme"
                                        << "readme"
                                        << "";
    QTest::newRow("drive colon") << "C:logo.gif"
                                 << "C:logo.gif"
                                 << ".gif";
    QTest::newRow("ends in separator") << "/img/"
                                       << ""
                                       << "";
    // A leading dot is treated like any other, so the name and the extension are the same text.
    QTest::newRow("hidden") << ".hidden"
                            << ".hidden"
                            << ".hidden";
    // The extension keeps its dot, so a name that ends in one gives "." and not an empty text.
    QTest::newRow("trailing dot") << "name."
                                  << "name."
                                  << ".";
    QTest::newRow("double") << "archive.tiff.gif"
                            << "archive.tiff.gif"
                            << ".gif";
}

void TestDataUri::fileNameAndExtension() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, extension);
    const std::string p = toStd(path);
    QCOMPARE(std::string(FileNameOf(p)), toStd(name));
    QCOMPARE(std::string(ExtensionOf(p)), toStd(extension));
}

void TestDataUri::fileDataUris_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("mediaType");
    QTest::addColumn<QString>("uri");
    QTest::newRow("empty gif") << QByteArray() << "image/gif"
                               << "data:image/gif;base64,";
    // Row lengths of 1 and 2 bytes cover both kinds of base64 padding: "A" gives "QQ==" and "AB"
    // gives "QUI=".
    QTest::newRow("one byte ico") << QByteArray("A") << "image/vnd.microsoft.icon"
                                  << "data:image/vnd.microsoft.icon;base64,QQ==";
    QTest::newRow("two bytes") << QByteArray("AB") << "image/jpeg"
                               << "data:image/jpeg;base64,QUI=";
    // The explicit length 6 is needed because the first byte is zero, where a C string would end.
    // The bytes 00 FF FE encode to "AP/+", which pins the standard alphabet with "/" and "+".
    QTest::newRow("binary") << QByteArray("\x00\xFF\xFE\x01\x02\x03", 6) << "image/png"
                            << "data:image/png;base64,AP/+AQID";
}

void TestDataUri::fileDataUris() {
    QFETCH(QByteArray, content);
    QFETCH(QString, mediaType);
    QFETCH(QString, uri);
    QVERIFY(m_dir.isValid());
    const std::string path = toStd(m_dir.filePath(QStringLiteral("payload.bin")));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next line reads it. Opening it truncates what the previous row wrote.
    std::ofstream(path, std::ios::binary).write(content.constData(), content.size());
    QCOMPARE(BuildFileDataUri(toStd(mediaType), path), toStd(uri));
}

void TestDataUri::unreadableFileFails() {
    const std::string missing = toStd(m_dir.filePath(QStringLiteral("nothing/here.gif")));
    const std::string folder = toStd(m_dir.path());
    // A path in a folder that does not exist and a path that is itself a folder must both fail
    // with the same message.
    for (const std::string& path : {missing, folder}) {
        try {
            (void)BuildFileDataUri("image/gif", path);
            // Reached only when the call did not throw; QFAIL records the failure and leaves the
            // test.
            QFAIL("no error");
        } catch (const Error& error) {
            QCOMPARE(std::string(error.what()), "Unable to open file \"" + path + "\"");
        }
    }
}

void TestDataUri::streamDataUriEncodesAllBytes() {
    std::string payload;
    for (int i = 0; i < 3000; ++i)
        payload += char(i * 7);
    // The payload runs through all 256 byte values, since 7 is odd and the cast to char keeps the
    // low 8 bits.
    const std::string uri = BuildStreamDataUri("image/png", payload);
    QVERIFY(uri.starts_with("data:image/png;base64,"));
    // The prefix checked above is 22 characters long. The 3000 bytes are a multiple of 3, so the
    // rest is 3000 / 3 * 4 = 4000 characters without padding.
    const std::string text = uri.substr(22);
    QCOMPARE(text.size(), std::size_t(4000));
    QCOMPARE(text.find_first_of("\r\n "), std::string::npos);
    const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(text));
    QCOMPARE(decoded.toStdString(), payload);
}

void TestDataUri::splitLines_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::newRow("empty") << QByteArray() << QByteArrayList{};
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QByteArrayList{"a", "b"};
    QTest::newRow("lf") << QByteArray("a\nb\n") << QByteArrayList{"a", "b"};
    QTest::newRow("cr") << QByteArray("a\rb\r") << QByteArrayList{"a", "b"};
    QTest::newRow("no final break") << QByteArray("a\r\nb") << QByteArrayList{"a", "b"};
    // CR LF is one break, but LF CR is two: LF ends "a", CR ends an empty line, CR ends "b", CR LF
    // ends another empty line, and "c" needs no final break.
    QTest::newRow("mixed") << QByteArray("a\n\rb\r\r\nc") << QByteArrayList{"a", "", "b", "", "c"};
    QTest::newRow("empty lines") << QByteArray("\r\n\r\n") << QByteArrayList{"", ""};
    QTest::newRow("lone break") << QByteArray("\n") << QByteArrayList{""};
    QTest::newRow("lf cr") << QByteArray("a\n\r") << QByteArrayList{"a", ""};
}

void TestDataUri::splitLines() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, lines);
    std::vector<std::string> expected;
    for (const QByteArray& line : lines)
        expected.push_back(line.toStdString());
    QCOMPARE(SplitLines(text.toStdString()), expected);
}

void TestDataUri::htmlColors() {
    QCOMPARE(ParseHtmlColor("#FF8000"), std::optional<RgbColor>(RgbColor{255, 128, 0}));
    QCOMPARE(ParseHtmlColor("#0a0B0c"), std::optional<RgbColor>(RgbColor{10, 11, 12}));
    for (const char* bad : {"", "FF8000", "#FF800", "#FF80001", "#GG0000", "red"})
        QVERIFY2(!ParseHtmlColor(bad), bad);
    QCOMPARE(HtmlColorName({255, 128, 0}), std::string("#ff8000"));
    // A default colour is white, not black. The extra parentheses keep the macro from splitting
    // its arguments at the commas inside the braces.
    QCOMPARE(RgbColor{}, (RgbColor{255, 255, 255}));
}

QTEST_GUILESS_MAIN(TestDataUri)
#include "data_uri_test.moc"
