// SVG, WebP and AVIF, the formats linked in beside Qt's readers, and telling types by content.
#include "codecs/error.h"
#include "codecs/fileio.h"
#include "codecs/lines.h"
#include "codecs/paths.h"
#include "codecs/textcodecs.h"
#include "core/picture/internal/avif.h"
#include "core/picture/internal/webp.h"
#include "core/picture/picture_format.h"
#include "core/picture/svg.h"
#include "core/sheet/conversion_list.h"
#include "core/sheet/files_list.h"
#include "core/sheet/folderscan.h"
#include "core/sheet/internal/data_uri.h"
#include "core/sheet/stylesheet.h"
#include "core_support.h"
#include "format_samples.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

using namespace embedora;
using namespace embedora::test;
using namespace Qt::StringLiterals;

namespace {

// What a check gave: the size, or the error's text.
std::string outcomeOf(const std::function<PictureSize()>& check) {
    // Success and failure both become one string, so a check that was meant to fail but returned a
    // size shows that size in the comparison. An exception that is not an Error passes through to
    // Qt Test.
    try {
        const PictureSize size = check();
        return std::to_string(size.width) + " x " + std::to_string(size.height);
    } catch (const Error& error) {
        return error.what();
    }
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot whose name ends in
// _data fills the table of rows for the slot of the same name without that ending. The columns it
// adds must match the QFETCH types and names there. The slots share m_dir, so files written by an
// earlier slot are still there for a later one.
class TestFormats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyFormatHasItsDecoder();
    void oneTableOfFormats();
    void decodeLimit_data();
    void decodeLimit();
    void listsAgreeWithTheTable();
    void readmeAndCompletionAgreeWithTheTable();
    void svgSizes_data();
    void svgSizes();
    void invalidSvgFails_data();
    void invalidSvgFails();
    void svgWithTextRenders();
    void svgUriEscapesOnlyWhatMust_data();
    void svgUriEscapesOnlyWhatMust();
    void svgUriReadsAsTheDocument_data();
    void svgUriReadsAsTheDocument();
    void webpPictures_data();
    void webpPictures();
    void avifPictures();
    void damagedPicturesFail_data();
    void damagedPicturesFail();
    void typeFromContent_data();
    void typeFromContent();
    void styleSheetOfWebFormats();
    void svgBase64Option();
    void largeSvgInPieces();

private:
    // Returns the full path of the file it wrote, so that a call can stand directly in the list
    // given to ConversionList::Append.
    std::string write(const std::string& name, const std::string& bytes);
    // Lives as long as the test object and is deleted with its contents at the end. A test that
    // counts files therefore needs a subfolder of its own, as listsAgreeWithTheTable has with
    // scan.
    QTemporaryDir m_dir;
};

std::string TestFormats::write(const std::string& name, const std::string& bytes) {
    std::string path = m_dir.path().toStdString() + "/" + name;
    WriteWholeFile(path, bytes);
    return path;
}

// Qt's readers come from plugins a machine may lack; the test machine must have them all, or
// style sheets would silently differ between machines.
void TestFormats::everyFormatHasItsDecoder() {
    // Comparing with an empty list, rather than testing for emptiness, lets a mismatch report the
    // difference between the two vectors.
    QCOMPARE(MissingPictureDecoders(), std::vector<std::string>());
}

// Each extension once, in lower case, and found in any letter case; a format's rows agree.
void TestFormats::oneTableOfFormats() {
    std::set<std::string> seen;
    for (const PictureExtension& row : PictureExtensions()) {
        const std::string extension(row.extension);
        // The second member of what insert returns is false when the extension was seen before,
        // which is how a duplicate row is caught.
        QVERIFY2(seen.insert(extension).second, extension.c_str());
        QVERIFY2(extension.size() > 1 && extension[0] == '.', extension.c_str());
        QVERIFY2(QString::fromStdString(extension).isLower(), extension.c_str());
        // Formats are compared as pointers, so the lookup has to return the very object the row
        // points to and not an equal copy of it.
        QCOMPARE(PictureFormatForExtension(extension), row.format);
        QCOMPARE(
            PictureFormatForExtension(QString::fromStdString(extension).toUpper().toStdString()),
            row.format);
        // The row's format must also be a member of the list of formats; otherwise code that walks
        // the formats would miss one that a file name can select.
        QVERIFY2(std::find(PictureFormats().begin(), PictureFormats().end(), row.format) !=
                     PictureFormats().end(),
                 extension.c_str());
    }
    // The opposite direction: a format without a row in the extension table could not be reached
    // through a file name.
    for (const PictureFormat* format : PictureFormats())
        QVERIFY2(
            std::any_of(PictureExtensions().begin(), PictureExtensions().end(),
                        [format](const PictureExtension& row) { return row.format == format; }),
            std::string(format->name).c_str());
    // Near misses of real entries: a longer or compressed variant, a missing dot, a dot alone and
    // the empty string. The lookup has to compare whole extensions, dot included, and give null
    // for what it does not know.
    for (const char* unknown : {".svgz", ".txt", "", ".", "png", ".png2", ".heic"})
        QVERIFY2(!PictureFormatForExtension(unknown), unknown);
}

void TestFormats::decodeLimit_data() {
    QTest::addColumn<qlonglong>("width");
    QTest::addColumn<qlonglong>("height");
    QTest::addColumn<int>("bytesPerPixel");
    QTest::addColumn<bool>("exceeds");
    // 8192 x 8192 x 4 is 268435456 bytes, which is 256 MiB and still allowed, so the limit is
    // inclusive. The next row adds 32768 bytes and is refused.
    QTest::newRow("256 MiB exactly") << 8192LL << 8192LL << 4 << false;
    QTest::newRow("one row more") << 8192LL << 8193LL << 4 << true;
    // The limit counts bytes and not pixels: at 8 bytes a pixel half as many pixels, 4096 x 8192,
    // reach the same 268435456.
    QTest::newRow("16-bit samples") << 4096LL << 8192LL << 8 << false;
    QTest::newRow("16-bit, one row more") << 4096LL << 8193LL << 8 << true;
    // 67108864 x 4 is again exactly 256 MiB, which shows that a long side is not refused for its
    // length alone.
    QTest::newRow("a side of one") << 1LL << 67108864LL << 4 << false;
    // A header's word for sides whose product overflows 64 bits.
    QTest::newRow("largest int sides") << 2147483647LL << 2147483647LL << 4 << true;
    // The square of 4294967295 is 2^64 - 2^33 + 1, which wraps to a negative number in signed 64
    // bits. A plain multiplication would then seem to lie below the limit, so the check has to
    // avoid the overflow.
    QTest::newRow("largest 32-bit sides") << 4294967295LL << 4294967295LL << 8 << true;
    // An empty picture does not exceed the limit; refusing it is left to others.
    QTest::newRow("empty") << 0LL << 5LL << 4 << false;
}

void TestFormats::decodeLimit() {
    QFETCH(qlonglong, width);
    QFETCH(qlonglong, height);
    QFETCH(int, bytesPerPixel);
    QFETCH(bool, exceeds);
    QCOMPARE(ExceedsDecodeLimit(width, height, bytesPerPixel), exceeds);
}

// The files list check and the folder import take what the table says, and nothing else.
void TestFormats::listsAgreeWithTheTable() {
    QDir folder(m_dir.path());
    // The scan gets a folder of its own, since the files other tests write into m_dir would change
    // the number of lines found.
    QVERIFY(folder.mkpath(QStringLiteral("scan")));
    for (const PictureExtension& row : PictureExtensions()) {
        const std::string extension(row.extension);
        const bool everywhere = row.listing == PictureListing::Everywhere;
        // This check accepts just the rows listed Everywhere, while the folder scan below also
        // takes rows that are neither Everywhere nor LoaderOnly. The two expectations differ on
        // purpose.
        QCOMPARE(HasImageFileExtension("/x/a" + extension), everywhere);
        QCOMPARE(HasImageFileExtension("/x/a" +
                                       QString::fromStdString(extension).toUpper().toStdString()),
                 everywhere);
        // The file is empty, so the scan can judge it by nothing but its name.
        write("scan/a" + extension, "");
        std::vector<std::string> lines;
        ScanFolder(m_dir.path().toStdString() + "/scan", FolderExtensionText, lines);
        QCOMPARE(lines.size(), std::size_t(row.listing == PictureListing::LoaderOnly ? 0 : 1));
        // The file has to go before the next round, because the line count above expects at most
        // one file in the folder.
        QVERIFY(QFile::remove(m_dir.filePath(QString::fromStdString("scan/a" + extension))));
    }
    // The folder import's historic text names only extensions the table lists everywhere.
    const QString text =
        QString::fromUtf8(FolderExtensionText.data(), qsizetype(FolderExtensionText.size()));
    // The text is a list of patterns joined by semicolons. Removing the star turns a pattern such
    // as *.png into .png, the form the table uses.
    for (const QString& part : text.split(QLatin1Char(';'))) {
        const std::string extension = QString(part).remove(QLatin1Char('*')).toStdString();
        const PictureFormat* format = PictureFormatForExtension(extension);
        // Looking the extension up first tells an entry unknown to the table apart from one that
        // is known but not listed everywhere, which the next check finds.
        QVERIFY2(format, extension.c_str());
        QVERIFY2(std::count(ImageFileExtensions().begin(), ImageFileExtensions().end(), extension),
                 extension.c_str());
    }
}

// Hand-written lists outside the code: the README's table of formats gives each extension the
// table's media type, and the shell completion offers what the import dialog does.
void TestFormats::readmeAndCompletionAgreeWithTheTable() {
    // The repository's root, reached from the fixtures folder two levels below it.
    const QString root = QStringLiteral(EMBEDORA_FIXTURES "/../..");
    std::set<std::string> tableExtensions;
    std::set<std::string> offered;
    for (const PictureExtension& row : PictureExtensions()) {
        tableExtensions.insert(std::string(row.extension));
        // Rows that are LoaderOnly are not offered to the user. The dot is cut off because the
        // completion script's pattern holds bare extensions, so .png is compared as png.
        if (row.listing != PictureListing::LoaderOnly)
            offered.insert(std::string(row.extension.substr(1)));
    }

    const std::string readme = ReadWholeFile(QString(root + u"/README.md"_s).toStdString());
    std::set<std::string> readmeExtensions;
    // Matches a table row of two cells whose first begins with an extension in backquotes. The
    // multiline option lets the anchors match at each line's start and end; without it they would
    // match only at those of the whole README.
    const QRegularExpression rowPattern(u"^\\| (`\\.[^|]*) \\| ([^|]*) \\|$"_s,
                                        QRegularExpression::MultilineOption);
    // Picks out the words in backquotes, so that plain words, commas and parentheses in a cell are
    // ignored.
    const QRegularExpression code(u"`([^`]*)`"_s);
    auto it = rowPattern.globalMatch(QString::fromStdString(readme));
    while (it.hasNext()) {
        const QRegularExpressionMatch row = it.next();
        std::vector<std::string> extensions;
        std::vector<std::string> types;
        for (auto m = code.globalMatch(row.captured(1)); m.hasNext();)
            extensions.push_back(m.next().captured(1).toStdString());
        // The second cell may hold other words in backquotes, so just those that begin with image/
        // or video/ count as media types.
        for (auto m = code.globalMatch(row.captured(2)); m.hasNext();) {
            const QString type = m.next().captured(1);
            if (type.startsWith(u"image/"_s) || type.startsWith(u"video/"_s))
                types.push_back(type.toStdString());
        }
        // The position in the row matters: where a row gives as many types as extensions, the
        // first type belongs to the first extension and so on.
        for (std::size_t i = 0; i < extensions.size(); ++i) {
            const std::string& extension = extensions[i];
            readmeExtensions.insert(extension);
            const PictureFormat* format = PictureFormatForExtension(extension);
            // Has to stand before the comparisons below, which read the format's media type;
            // QVERIFY2 leaves the function when the pointer is null.
            QVERIFY2(format, extension.c_str());
            // One type for the row, or one for each extension (".ico (.cur)").
            if (types.size() == 1)
                QCOMPARE(std::string(format->mediaType), types[0]);
            else if (types.size() == extensions.size())
                QCOMPARE(std::string(format->mediaType), types[i]);
            else
                QVERIFY2(types.empty(), extension.c_str());
        }
    }
    // Comparing whole sets works both ways: an extension missing from the README fails just like
    // one the table does not have. It also fails if the row pattern no longer matches anything.
    QCOMPARE(readmeExtensions, tableExtensions);

    const std::string completion =
        ReadWholeFile(QString(root + u"/doc/embedora-cli.bash"_s).toStdString());
    // Captures what lies between the parentheses of the script's extended glob: from
    // images='@(png|jpg)' it takes png|jpg, which is split at the bars below.
    const QRegularExpressionMatch images =
        QRegularExpression(u"images='@\\(([^)]*)\\)'"_s).match(QString::fromStdString(completion));
    // Without a match the capture would be empty, and the comparison would then report missing
    // extensions instead of a pattern that was not found.
    QVERIFY(images.hasMatch());
    std::set<std::string> completed;
    for (const QString& extension : images.captured(1).split(QLatin1Char('|')))
        completed.insert(extension.toStdString());
    QCOMPARE(completed, offered);
}

void TestFormats::svgSizes_data() {
    // The attributes go on the root that svgDocument builds, whose rectangle covers 10 x 7 units.
    // That is the size expected wherever the renderer has to supply one, marked by fromRenderer.
    QTest::addColumn<QString>("root");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("fromRenderer");
    QTest::newRow("px") << "width=\"120px\" height=\"40px\"" << 120 << 40 << false;
    QTest::newRow("unitless") << "width=\"120\" height=\"40\"" << 120 << 40 << false;
    // 12.5 rounds up to 13. Plain rounding would make 0.2 a height of 0, so a positive length
    // counts as at least one pixel.
    QTest::newRow("fractions round") << "width=\"12.5\" height=\"0.2\"" << 13 << 1 << false;
    // At 96 pixels an inch of 25.4 mm, 50 mm is 188.98 and gives 189, and 10 mm is 37.8 and gives
    // 38.
    QTest::newRow("mm at 96 dpi") << "width=\"50mm\" height=\"10mm\"" << 189 << 38 << false;
    // One inch is 96 pixels, and 36 points of 1/72 inch are half an inch, 48 pixels. The blanks
    // around the value must be tolerated.
    QTest::newRow("in, pt, pc, cm, Q") << "width=\" 1in \" height=\"36pt\"" << 96 << 48 << false;
    // A pica is a sixth of an inch, so 2pc is 32 pixels; 1cm is 37.8 and rounds to 38.
    QTest::newRow("pc and cm") << "width=\"2pc\" height=\"1cm\"" << 32 << 38 << false;
    // A Q is a quarter of a millimetre, so 40Q is 10 mm or 38 pixels. The height writes the same
    // number with a sign and an exponent, and the unit's letter must not be taken for part of the
    // number.
    QTest::newRow("Q") << "width=\"40Q\" height=\"+4e1Q\"" << 38 << 38 << false;
    QTest::newRow("viewBox only") << "viewBox=\"0 0 30 20\"" << 30 << 20 << false;
    // The last two numbers are the size, 30.4 and 20.6, rounded to 30 and 21. The negative origin
    // has no effect on it.
    QTest::newRow("viewBox with commas") << "viewBox=\"-5,-5, 30.4,20.6\"" << 30 << 21 << false;
    // The missing side follows from the ratio of the viewBox: 60 x 20 / 30 is 40. The next row
    // goes the other way, 10 x 30 / 20 being 15.
    QTest::newRow("width and viewBox") << "width=\"60\" viewBox=\"0 0 30 20\"" << 60 << 40 << false;
    QTest::newRow("height and viewBox")
        << "height=\"10\" viewBox=\"0 0 30 20\"" << 15 << 10 << false;
    // A percentage has no container to refer to here, so it counts as not given and the viewBox
    // decides both sides.
    QTest::newRow("percentages take the viewBox")
        << "width=\"100%\" height=\"100%\" viewBox=\"0 0 24 24\"" << 24 << 24 << false;
    QTest::newRow("em takes the viewBox")
        << "width=\"2em\" height=\"2em\" viewBox=\"0 0 16 8\"" << 16 << 8 << false;
    // A width of 0 is treated as missing and worked out from the height and the viewBox: 5 x 4 / 2
    // is 10.
    QTest::newRow("zero width is no width")
        << "width=\"0\" height=\"5\" viewBox=\"0 0 4 2\"" << 10 << 5 << false;
    // Three numbers make no viewBox, so the document counts as having no size and the renderer's
    // 10 x 7 is taken.
    QTest::newRow("broken viewBox is none") << "viewBox=\"0 0 30\"" << 10 << 7 << true;
    QTest::newRow("neither") << "" << 10 << 7 << true;
    // A given height is kept, but without a viewBox there is no ratio to derive the width from.
    // The 10 comes from the renderer, and so the size as a whole is marked as its.
    QTest::newRow("height alone") << "height=\"20\"" << 10 << 20 << true;
}

void TestFormats::svgSizes() {
    QFETCH(QString, root);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, fromRenderer);
    const SvgSize size = CheckSvg(svgDocument(root.toStdString()), "r.svg");
    QCOMPARE(size.size, (PictureSize{width, height}));
    QCOMPARE(size.fromRenderer, fromRenderer);
    if (fromRenderer)
        QCOMPARE(SvgDefaultSizeWarning("icons/r.svg", size.size),
                 "\"icons/r.svg\" gives no width and height nor a viewBox: taken as " +
                     std::to_string(width) + " x " + std::to_string(height) + " pixels");
}

void TestFormats::invalidSvgFails_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("reason");
    QTest::newRow("cut short")
        << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">\n<rect")
        << "it is no well-formed SVG document (line 2: Premature end of document.)";
    QTest::newRow("tags crossed")
        << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><g></svg></g>")
        << "it is no well-formed SVG document (line 1: Opening and ending tag mismatch.)";
    // Well-formed XML with another root gets a reason of its own, without a line number.
    QTest::newRow("other root") << QByteArray("<html><body/></html>") << "it is no SVG document";
    QTest::newRow("empty") << QByteArray()
                           << "it is no well-formed SVG document (line 1: Premature end of "
                              "document.)";
    QTest::newRow("plain text") << QByteArray("just some words")
                                << "it is no well-formed SVG document (line 1: Start tag "
                                   "expected.)";
}

void TestFormats::invalidSvgFails() {
    QFETCH(QByteArray, document);
    QFETCH(QString, reason);
    const std::string expected = "Unable to read picture \"bad.svg\": " + reason.toStdString();
    QCOMPARE(outcomeOf([&] { return CheckSvg(document.toStdString(), "bad.svg").size; }), expected);
}

// Text needs fonts, and with them the application object that Qt SVG asks for.
void TestFormats::svgWithTextRenders() {
    const std::string document =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"80\" height=\"20\">"
        "<text x=\"2\" y=\"15\" font-size=\"14\">Hi &amp; bye</text></svg>";
    // The size comes from the root's attributes, and the check must also get through a document
    // that contains text and an entity.
    QCOMPARE(CheckSvg(document, "t.svg").size, (PictureSize{80, 20}));
    // The width of 20 with a viewBox of 10 x 7 gives a height of 14. The rectangle fills the
    // viewBox, so the pixel at 5,5 must have its colour, #c03 written out as #cc0033.
    const QImage image = RenderSvg(svgDocument("viewBox=\"0 0 10 7\" width=\"20\""), "r.svg");
    QCOMPARE(image.size(), QSize(20, 14));
    QCOMPARE(QColor(image.pixel(5, 5)).name(), QStringLiteral("#cc0033"));
}

void TestFormats::svgUriEscapesOnlyWhatMust_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("text"); // after "data:image/svg+xml,"
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // A double quote costs three bytes as %22, while a single one can stand as it is, so values
    // change their quotes. Blanks inside a value are kept, both of them here.
    QTest::newRow("values in single quotes")
        << QByteArray("<svg a=\"1\" b=\"x  y\">") << QByteArray("%3Csvg a='1' b='x  y'>");
    // Single quotes around it's would end the value early, so the double ones stay, escaped. The
    // second value already has single quotes, and the double ones inside it are escaped.
    QTest::newRow("a value holding ' keeps its double quotes")
        << QByteArray("<t a=\"it's\" b='say \"hi\"'/>")
        << QByteArray("%3Ct a=%22it's%22 b='say %22hi%22'/>");
    // An entity is escaped byte by byte and not resolved: &#60; becomes %26%2360;, which decodes
    // to the same entity. Resolving it would put a bare < into the text.
    QTest::newRow("% # & < in values and text, entities kept")
        << QByteArray("<t fill=\"#0f0\" w=\"50%\" k=\"a&lt;b\">1 &amp; 2 &#60; 3 %</t>")
        << QByteArray(
               "%3Ct fill='%230f0' w='50%25' k='a%26lt;b'>1 %26amp; 2 %26%2360; 3 %25%3C/t>");
    // Each byte of a UTF-8 sequence gets its own escape. The backslash needs one because it begins
    // an escape inside a CSS string.
    QTest::newRow("non-ASCII and the backslash")
        << QByteArray("<t a=\"\xC3\xA9\">\xE2\x9C\x93\\</t>")
        << QByteArray("%3Ct a='%C3%A9'>%E2%9C%93%5C%3C/t>");
    // Blanks between attributes shrink to one, those around the equals sign and before the closing
    // bracket go, and so does the blank text between the two tags.
    QTest::newRow("blanks in tags")
        << QByteArray("<svg\n  width = \"1\"\r\n\theight='2'  >\n</svg >")
        << QByteArray("%3Csvg width='1' height='2'>%3C/svg>");
    // An XML reader turns a line break or tab in an attribute value into a blank, and CR LF counts
    // as one break. So the break and the blank after M0 0 give two blanks, and a lone CR gives
    // one.
    QTest::newRow("breaks and tabs in values read as blanks")
        << QByteArray("<p d=\"M0 0\r\n L1\r1\n2\t3\"/>") << QByteArray("%3Cp d='M0 0  L1 1 2 3'/>");
    // Blank text is dropped between shapes and groups but kept anywhere inside text and
    // foreignObject, nested elements and the svg: prefix included. There CR LF becomes a single
    // line feed, as an XML reader would read it.
    QTest::newRow("blank text only where text is drawn")
        << QByteArray("<?xml version=\"1.0\"?>\n<svg>\n  <g>\n  </g>\n  <text> a\r\n b <tspan> "
                      "</tspan>\t</text> <svg:text> </svg:text>\n<foreignObject> <p> </p> "
                      "</foreignObject>\n</svg>\n")
        << QByteArray("%3Csvg>%3Cg>%3C/g>%3Ctext> a%0A b %3Ctspan> "
                      "%3C/tspan>%09%3C/text>%3Csvg:text> %3C/svg:text>%3CforeignObject> %3Cp> "
                      "%3C/p> %3C/foreignObject>%3C/svg>");
    QTest::newRow("a declaration saying what a reader assumes is left out")
        << QByteArray("<?xml version=\"1.0\" encoding='UTF-8' standalone=\"no\" ?>\n<svg/>")
        << QByteArray("%3Csvg/>");
    // The encoding has to stay, since the byte E9 is a letter in ISO-8859-1 but not valid UTF-8 on
    // its own.
    QTest::newRow("one saying more is kept")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<svg>\xE9</svg>")
        << QByteArray("%3C?xml version='1.0' encoding='ISO-8859-1'?>%3Csvg>%E9%3C/svg>");
    // The byte order mark comes first, so the document does not begin with the declaration, and
    // the declaration is kept although it says nothing new.
    QTest::newRow("so is one not at the start")
        << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?><svg/>")
        << QByteArray("%EF%BB%BF%3C?xml version='1.0'?>%3Csvg/>");
    // XML does not allow ]]> as such in character data, so its > is escaped wherever the three
    // characters meet, in a value as well as at the end of a CDATA section. Other > characters
    // stay plain, and ]]&gt; has no literal > to escape.
    QTest::newRow("]]> never in XML text")
        << QByteArray("<svg a=\"]]>\"><style><![CDATA[a { fill: #f00 }]]></style>]]&gt;</svg>")
        << QByteArray(
               "%3Csvg a=']]%3E'>%3Cstyle>%3C![CDATA[a { fill: %23f00 }]]%3E%3C/style>]]%26gt;"
               "%3C/svg>");
    // Inside these the quotes and blanks are not rewritten; bytes are just escaped where needed.
    // The > and ' within the entity's value must not be taken for the end of the document type.
    QTest::newRow("comments, instructions, document type byte for byte")
        << QByteArray("<!DOCTYPE svg [\n<!ENTITY e \"x>'y\">\n]>\n<!-- a  \"b\"\n-->"
                      "<?pi x=\"1\"  ?><svg>&e;</svg>")
        << QByteArray("%3C!DOCTYPE svg [%0A%3C!ENTITY e %22x>'y%22>%0A]>%3C!-- a  %22b%22%0A-->"
                      "%3C?pi x=%221%22  ?>%3Csvg>%26e;%3C/svg>");
    // The single quote in the value forces the outer double quotes to stay; everything between
    // them passes unescaped.
    QTest::newRow("what a URI and a double-quoted CSS string carry plainly")
        << QByteArray("<t a=\"abcXYZ019-._~!$'()*+,;=:/?@[]{}|^`>\"/>")
        << QByteArray("%3Ct a=%22abcXYZ019-._~!$'()*+,;=:/?@[]{}|^`>%22/>");
    // Blanks at the end of a URL are stripped when it is parsed, so the last two are written as
    // %20, while the one inside the tag can stay plain.
    QTest::newRow("blanks at a URI's end stay")
        << QByteArray("<svg/>x  ") << QByteArray("%3Csvg/>x%20%20");
    // The length is given because the string holds a NUL, at which QByteArray would otherwise
    // stop. The NUL also makes the document one that is copied without reading its markup.
    QTest::newRow("so they do in a document copied as it is")
        << QByteArray("<s\0 a  ", 7) << QByteArray("%3Cs%00 a%20%20");
    // Every byte once: with a NUL among them, none is read as markup.
    QByteArray all;
    QByteArray plain;
    // Builds the input and, beside it, the characters expected to stay plain: printable ASCII
    // except the six listed. The > qualifies because no ]] precedes it in this order, and the
    // blank because it is not at the end.
    for (int c = 0; c < 256; ++c) {
        all.append(char(c));
        if (c >= 0x20 && c < 0x7F && !QByteArray("\"#%&<\\").contains(char(c)))
            plain.append(char(c));
    }
    QTest::newRow("every byte") << all << all.toPercentEncoding(plain);
    // UTF-16 has a zero byte beside each ASCII character, so it falls under the same rule as a
    // NUL: the quotes and the line break are escaped where they stand and nothing is rewritten.
    QTest::newRow("UTF-16 copied as it is")
        << QByteArray("<\0s\0 \0a\0=\0\"\0\n\0\"\0>\0", 18)
        << QByteArray("%3C%00s%00 %00a%00=%00%22%00%0A%00%22%00>%00");
}

void TestFormats::svgUriEscapesOnlyWhatMust() {
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, text);
    QCOMPARE(BuildSvgDataUri(document.toStdString()), "data:image/svg+xml," + text.toStdString());
    // The size is computed for the text after the prefix and must agree with what is really
    // written, since both have to apply the same rules.
    QCOMPARE(SvgUriTextSize(document.toStdString()), std::size_t(text.size()));
}

namespace {

// The document as an XML reader sees it, one line a token, blank text left out where no element
// draws it; the reader's error instead when it has one.
QStringList xmlTokens(const QByteArray& document) {
    QXmlStreamReader xml(document);
    QStringList tokens;
    // The number of open elements counted from the outermost text or foreignObject. In a tspan
    // within a text it is 2, and it returns to 0 when the text closes; blank text is kept while it
    // is above 0.
    int drawing = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType type = xml.readNext();
        QString token = xml.tokenString() + u' ';
        switch (type) {
        case QXmlStreamReader::StartElement:
            // The local name is compared, so svg:text counts as text too. Once inside, any element
            // raises the count, so that its end tag can lower it again.
            if (drawing > 0 || xml.name() == "text"_L1 || xml.name() == "foreignObject"_L1)
                ++drawing;
            token += xml.qualifiedName();
            for (const QXmlStreamAttribute& attribute : xml.attributes())
                token += u' ' + attribute.qualifiedName() + u'=' + attribute.value();
            break;
        case QXmlStreamReader::EndElement:
            // Stays at 0 for end tags outside drawn text, which were not counted when they opened.
            drawing -= drawing > 0 ? 1 : 0;
            token += xml.qualifiedName();
            break;
        case QXmlStreamReader::Characters:
            // The continue belongs to the loop and not to the switch, so the token is skipped
            // altogether and leaves no empty line in the list.
            if (xml.isWhitespace() && drawing == 0)
                continue;
            token += xml.text();
            break;
        case QXmlStreamReader::ProcessingInstruction:
            token += xml.processingInstructionTarget() + u' ' + xml.processingInstructionData();
            break;
        case QXmlStreamReader::DTD:
            // The reader counts the blanks before it as its own.
            token += xml.text().trimmed();
            break;
        // Takes in comments, entity references and the start and end of the document. The start
        // has no text, so a document reads the same with its declaration or without.
        default:
            token += xml.text();
        }
        tokens << token;
    }
    // An error replaces the tokens gathered so far, so a broken document cannot be mistaken for a
    // shorter good one.
    if (xml.hasError())
        return {u"error: "_s + xml.errorString()};
    return tokens;
}

} // namespace

void TestFormats::svgUriReadsAsTheDocument_data() {
    QTest::addColumn<QByteArray>("document");
    const QDir fixtures(QStringLiteral(EMBEDORA_FIXTURES "/optimize"));
    // Each SVG in the fixtures folder becomes a row under its file name, so a file added there is
    // tested without a change here.
    for (const QString& name : fixtures.entryList({QStringLiteral("*.svg")}, QDir::Files)) {
        QFile file(fixtures.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable(name)) << file.readAll();
    }
    // The extra attribute has double quotes inside single ones, which must survive the choice of
    // quotes.
    QTest::newRow("icon") << QByteArray::fromStdString(
        svgDocument("width=\"24\" height=\"24\" data-x='\"q\"'"));
    // Characters of two, three and four bytes, so that cutting the text into small pieces also
    // falls inside a sequence.
    QTest::newRow("utf-8 text, CR LF")
        << QByteArray("<svg>\r\n<text xml:space=\"preserve\">Gr\xC3\xBC\xC3\x9F"
                      "e\r\n  \xE2\x9C\x93 \xF0\x9F\x98\x80</text>\r\n</svg>\r\n");
    // Puts a declaration, a document type, a comment, CDATA, an instruction and character
    // references into one document, to catch a rule for one of them that disturbs its neighbour.
    QTest::newRow("every kind of markup")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='yes' ?>\n"
                      "<!DOCTYPE svg [ <!ENTITY e \"x &#62; y\"> ]>\n<!-- note -->\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\"\n     a = \"&quot;'&#9;&#10;\">"
                      "<style><![CDATA[\n a > b { fill: \"#f00\" }\n]]></style>\n"
                      "  <?pi  data  ?><g>&e;<desc> x </desc></g>\n</svg>\n");
}

// What the text of the URI decodes to reads as the same XML; written in pieces, it is the same.
void TestFormats::svgUriReadsAsTheDocument() {
    QFETCH(QByteArray, document);
    const std::string bytes = document.toStdString();
    // 19 is the length of data:image/svg+xml, with its comma; the rest is the escaped document.
    const std::string text = BuildSvgDataUri(bytes).substr(19);
    const QByteArray decoded = QByteArray::fromPercentEncoding(QByteArray::fromStdString(text));
    const QStringList tokens = xmlTokens(document);
    // The source itself has to parse. Otherwise the same error on both sides would make the
    // comparison below succeed without comparing any content.
    QVERIFY(!tokens.isEmpty() && !tokens.front().startsWith("error:"_L1));
    QCOMPARE(xmlTokens(decoded), tokens);
    // The rewriting may drop bytes but not add any, which is checked on the decoded text because
    // the escapes themselves make the URI longer.
    QVERIFY(decoded.size() <= document.size());
    // Small rooms force cuts at awkward places, such as within an escape of three characters. With
    // a room of 0 an append still has to get further, or the loop would not end.
    for (const std::size_t room : {0u, 1u, 2u, 7u, 64u}) {
        std::string pieces;
        std::size_t appends = 0;
        for (SvgUriText writer(bytes); !writer.done(); ++appends)
            writer.append(pieces, room);
        QCOMPARE(pieces, text);
        // With no room to spare the writer must stop often, at least once for every < in the
        // document. A writer that ignored the room would finish in one append and fail here.
        if (room == 0)
            QVERIFY(appends >= std::size_t(document.count('<')));
    }
    QCOMPARE(SvgUriTextSize(bytes), text.size());
}

void TestFormats::webpPictures_data() {
    QTest::addColumn<bool>("lossless");
    QTest::newRow("lossy, no alpha") << false;
    QTest::newRow("lossless with alpha") << true;
}

void TestFormats::webpPictures() {
    QFETCH(bool, lossless);
    const std::string bytes = webpPicture(33, 17, lossless);
    // The check and the decoder are tried on the same bytes, as they have to agree on the size.
    QCOMPARE(CheckWebp(bytes, "w.webp"), (PictureSize{33, 17}));
    const QImage image = DecodeWebp(bytes, "w.webp");
    QCOMPARE(image.size(), QSize(33, 17));
    // Lossless keeps the alpha exactly: opaque on the left, clear on the right.
    QCOMPARE(qAlpha(image.pixel(0, 5)), 255);
    // The lossy picture was encoded from RGB without alpha, so it must come out opaque. In the
    // lossless one the gradient's last column has 255 - 32 x 255 / 32, which is 0.
    QCOMPARE(qAlpha(image.pixel(32, 5)), lossless ? 0 : 255);
    // Lossless colours are compared exactly, at the lower left corner: red 0 at x = 0, green 16 x
    // 255 / 16 = 255, blue 128 and alpha 255.
    if (lossless)
        QCOMPARE(image.pixel(0, 16), qRgba(0, 255, 128, 255));
}

void TestFormats::avifPictures() {
    const std::string bytes = avifPicture(21, 13);
    QCOMPARE(CheckAvif(bytes, "a.avif"), (PictureSize{21, 13}));
    const QImage image = DecodeAvif(bytes, "a.avif");
    QCOMPARE(image.size(), QSize(21, 13));
    // The gradient's alpha is 255 in the first column and 0 in the last. Bounds are used instead
    // of exact values, so that small losses in the encoding do not matter.
    QVERIFY(qAlpha(image.pixel(0, 6)) > 240);
    QVERIFY(qAlpha(image.pixel(20, 6)) < 16);
}

void TestFormats::damagedPicturesFail_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    const QByteArray webp = QByteArray::fromStdString(webpPicture(40, 30, true));
    const QByteArray avif = QByteArray::fromStdString(avifPicture(40, 30));
    QTest::newRow("webp cut in half") << webp.left(webp.size() / 2) << "w.webp"
                                      << "the image data is incomplete or damaged";
    // 12 bytes are just the RIFF header with its WEBP mark, with no picture chunk after it, and
    // this gives another reason than missing picture data.
    QTest::newRow("webp header only") << webp.left(12) << "w.webp"
                                      << "it is no valid WebP picture";
    // Starts from a valid picture of one pixel and changes only the size in its header. The size
    // must be refused from the header, before any memory is taken for it.
    QByteArray huge = QByteArray::fromStdString(webpPicture(1, 1, true));
    // A lossless header claiming 16384 x 16384: width-1 and height-1 in 14 bits each.
    huge[21] = char(0xFF);
    huge[22] = char(0xFF);
    huge[23] = char(0xFF);
    // Width and height take 28 bits: three full bytes and the low four bits of this one. The high
    // four hold the alpha flag and the version and are kept, or the header would be invalid for
    // another reason. 14 set bits are 16383, so each side is 16384, and at 4 bytes a pixel that is
    // 1 GiB.
    huge[24] = char((huge[24] & 0xF0) | 0x0F);
    QTest::newRow("webp too large") << huge << "w.webp"
                                    << "its size of 16384 x 16384 pixels is too large";
    QTest::newRow("avif cut in half") << avif.left(avif.size() / 2) << "a.avif"
                                      << "the image data is incomplete or damaged";
    // Cut this early, the file gives the shorter reason, without the word damaged, unlike the one
    // cut in half.
    QTest::newRow("avif header only") << avif.left(40) << "a.avif"
                                      << "the image data is incomplete";
}

void TestFormats::damagedPicturesFail() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const std::string path = name.toStdString();
    const std::string data = bytes.toStdString();
    // The name's ending selects the check. Should a check accept the damaged bytes, the outcome is
    // a size and the comparison shows it.
    const std::string outcome = outcomeOf(
        [&] { return path.ends_with(".webp") ? CheckWebp(data, path) : CheckAvif(data, path); });
    QCOMPARE(outcome, "Unable to read picture \"" + path + "\": " + reason.toStdString());
}

void TestFormats::typeFromContent_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("decodedAs");
    // An empty warning stands for no mismatch; typeFromContent derives the expected flag from it.
    QTest::addColumn<QString>("warning");
    const auto bytes = [](const std::string& data) { return QByteArray::fromStdString(data); };
    QTest::newRow("jpeg named .png")
        << "shots/photo.png" << bytes(qtPicture(4, 4, "jpeg")) << "image/jpeg"
        << "\"shots/photo.png\" holds JPEG data, not PNG: embedded as image/jpeg";
    QTest::newRow("png named .jpg") << "a.jpg" << bytes(qtPicture(4, 4, "png")) << "image/png"
                                    << "\"a.jpg\" holds PNG data, not JPEG: embedded as image/png";
    // The extension in capitals must still be recognised as PNG, while the warning repeats the
    // name as it was written.
    QTest::newRow("webp named .png")
        << "w.PNG" << bytes(webpPicture(4, 4, true)) << "image/webp"
        << "\"w.PNG\" holds WebP data, not PNG: embedded as image/webp";
    // The root element comes after a declaration and a comment, so recognising an SVG means
    // skipping these first.
    QTest::newRow("svg named .png")
        << "s.png" << bytes("<?xml version=\"1.0\"?>\n<!-- x -->\n" + svgDocument(""))
        << "image/svg+xml"
        << "\"s.png\" holds SVG data, not PNG: embedded as image/svg+xml";
    QTest::newRow("avif named .webp")
        << "a.webp" << bytes(avifPicture(4, 4)) << "image/avif"
        << "\"a.webp\" holds AVIF data, not WebP: embedded as image/avif";
    QTest::newRow("png named .svg") << "p.svg" << bytes(qtPicture(4, 4, "png")) << "image/png"
                                    << "\"p.svg\" holds PNG data, not SVG: embedded as image/png";
    QTest::newRow("jpeg as .jfif") << "p.jfif" << bytes(qtPicture(4, 4, "jpeg")) << "image/jpeg"
                                   << "";
    // Six of the signature's eight bytes, followed by nothing. The file keeps its type, so that a
    // later error can speak of a PNG.
    QTest::newRow("damaged png stays png") << "p.png" << QByteArray("\x89PNG\r\n") << "image/png"
                                           << "";
    // Content that matches no known format gives no reason to doubt the name, so there is no
    // warning either.
    QTest::newRow("unknown bytes take the name") << "p.gif" << QByteArray("hello") << "image/gif"
                                                 << "";
    // The entity's value contains < and >, so the search for the root must step over the whole
    // document type and not stop at its first >.
    QTest::newRow("svg with a doctype")
        << "d.svg"
        << bytes("<!DOCTYPE svg [<!ENTITY a \"<>\">]>" + svgDocument("width=\"1\" height=\"1\""))
        << "image/svg+xml"
        << "";
    // For a name like .tga the name decides even though the bytes are plainly a PNG, and no
    // mismatch is reported.
    QTest::newRow("formats without a signature keep their name")
        << "t.tga" << bytes(qtPicture(4, 4, "png")) << "image/x-tga"
        << "";
    // With nothing after the name it cannot be told whether the tag is svg or one whose name
    // merely begins so. The name's type stays, and the byte after the end must not be read to find
    // out.
    QTest::newRow("svg tag at the very end") << "e.png" << QByteArray("<svg") << "image/png"
                                             << "";
    // The 2 in the header marks a cursor where an icon has 1. Both share one layout, so the name
    // settles which media type is given, without a warning.
    QTest::newRow("cursor named .ico is an icon")
        << "c.ico" << QByteArray("\0\0\2\0\1\0", 6) << "image/vnd.microsoft.icon"
        << "";
}

void TestFormats::typeFromContent() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, decodedAs);
    QFETCH(QString, warning);
    const std::string path = name.toStdString();
    // Exactly the bytes, with nothing after them, so a look past the end is caught by the
    // sanitizers (a std::string would end in a readable NUL).
    const std::vector<char> exact(bytes.begin(), bytes.end());
    const ResolvedPictureFormat resolved =
        ResolvePictureFormat(std::string_view(exact.data(), exact.size()), path);
    QCOMPARE(std::string(resolved.format->mediaType), decodedAs.toStdString());
    QCOMPARE(resolved.mismatched(), !warning.isEmpty());
    // The warning's text is asked for only on a mismatch, the case it describes.
    if (resolved.mismatched())
        QCOMPARE(MismatchedFormatWarning(path, resolved), warning.toStdString());
}

// Each format's rule with its size and type, and what the caller is told: the content's type
// wins over the name's, with a warning; the class ID still comes from the name.
void TestFormats::styleSheetOfWebFormats() {
    const std::string svg = svgDocument("width=\"24\" height=\"12\"");
    const std::string webp = webpPicture(9, 7, true);
    const std::string avif = avifPicture(5, 3);
    const std::string jpeg = qtPicture(16, 8, "jpeg");
    ConversionList list;
    // The order here is the order of the rules expected below. The JPEG is named .png on purpose,
    // and plain.svg gives no size, so one picture draws the mismatch warning and another the size
    // warning.
    list.Append({write("logo.svg", svg), write("icon.webp", webp), write("hero.avif", avif),
                 write("photo.png", jpeg), write("plain.svg", svgDocument(""))});
    std::vector<std::string> told;
    StyleSheetOptions options;
    // The PNG background applies to PNG content only: the JPEG named .png stays as it is.
    options.pngBackground = true;
    // Records one line for a picture and then its warnings, so the list checks their order as well
    // as their text.
    options.embedded = [&](const EmbeddedPicture& picture) {
        told.push_back(std::string(FileNameOf(picture.path)) + " " +
                       std::string(picture.mediaType) + " " + std::to_string(picture.size.width) +
                       "x" + std::to_string(picture.size.height) + " " +
                       std::to_string(picture.dataUriBytes));
        for (const std::string& warning : picture.warnings)
            told.push_back(warning);
    };
    const std::vector<std::string> lines = BuildStyleSheet(list, options);
    const auto image = [](const std::string& uri) {
        return "background-image: url(\"" + uri + "\"); background-repeat: no-repeat;";
    };
    const std::vector<std::string> expected = {
        StyleSheetBanner(),
        ".logo_svg {",
        "width:24px;",
        "height:12px;",
        image(BuildSvgDataUri(svg)),
        "}",
        ".icon_webp {",
        "width:9px;",
        "height:7px;",
        image(BuildStreamDataUri("image/webp", webp)),
        "}",
        ".hero_avif {",
        "width:5px;",
        "height:3px;",
        image(BuildStreamDataUri("image/avif", avif)),
        "}",
        ".photo_png {",
        "width:16px;",
        "height:8px;",
        image(BuildStreamDataUri("image/jpeg", jpeg)),
        "}",
        ".plain_svg {",
        "width:10px;",
        "height:7px;",
        image(BuildSvgDataUri(svgDocument(""))),
        "}",
    };
    QCOMPARE(lines, expected);
    // The warnings name the full path, unlike the recorded lines, which hold the file name alone.
    const std::string dir = m_dir.path().toStdString() + "/";
    QCOMPARE(told,
             (std::vector<std::string>{
                 "logo.svg image/svg+xml 24x12 " + std::to_string(BuildSvgDataUri(svg).size()),
                 "icon.webp image/webp 9x7 " +
                     std::to_string(BuildStreamDataUri("image/webp", webp).size()),
                 "hero.avif image/avif 5x3 " +
                     std::to_string(BuildStreamDataUri("image/avif", avif).size()),
                 "photo.png image/jpeg 16x8 " +
                     std::to_string(BuildStreamDataUri("image/jpeg", jpeg).size()),
                 "\"" + dir + "photo.png\" holds JPEG data, not PNG: embedded as image/jpeg",
                 "plain.svg image/svg+xml 10x7 " +
                     std::to_string(BuildSvgDataUri(svgDocument("")).size()),
                 "\"" + dir +
                     "plain.svg\" gives no width and height nor a viewBox: taken as 10 x 7 pixels",
             }));
}

void TestFormats::svgBase64Option() {
    const std::string svg = svgDocument("viewBox=\"0 0 8 8\"");
    ConversionList list;
    list.Append(write("icon.svg", svg));
    StyleSheetOptions options;
    options.svgBase64 = true;
    const std::vector<std::string> lines = BuildStyleSheet(list, options);
    QCOMPARE(lines.size(), std::size_t(6));
    QCOMPARE(lines[4], "background-image: url(\"data:image/svg+xml;base64," + EncodeBase64(svg) +
                           "\"); background-repeat: no-repeat;");
}

// The text form cuts long image lines into pieces; an SVG's escapes must survive the cuts.
void TestFormats::largeSvgInPieces() {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"3\" height=\"2\">";
    // Grows the document past 3 MiB with comments full of characters that need escapes, so that
    // cuts are likely to fall near one. Comments are kept byte for byte and so are not shortened
    // on the way.
    while (svg.size() < (std::size_t(3) << 20))
        svg += "<!-- \xC3\xA9t\xC3\xA9 #\"% <> & plain text for the rest of it -->\n";
    svg += "</svg>";
    ConversionList list;
    // The small picture after the large one shows that the writer goes on correctly once a long
    // line is finished.
    list.Append(
        {write("big.svg", svg), write("small.svg", svgDocument("width=\"1\" height=\"1\""))});
    const std::string expected = LinesToText(BuildStyleSheet(list, StyleSheetOptions{}));
    // Makes sure the reference text itself holds the large URI whole before the pieces are
    // measured against it.
    QVERIFY(expected.find(BuildSvgDataUri(svg)) != std::string::npos);
    std::string text;
    std::size_t pieces = 0;
    // The pieces are joined in the order they arrive and must give the same text as the style
    // sheet built in one go.
    WriteStyleSheet(
        list, StyleSheetOptions{}, nullptr,
        [&](std::string_view piece) {
            text += piece;
            ++pieces;
        },
        2);
    // Guards the test's purpose: a text handed over in very few pieces would compare equal without
    // any cut having been tried.
    QVERIFY(pieces > 3);
    QCOMPARE(text, expected);
}

// Creates the application object before the tests run, as rendering text needs it. The moc file is
// included below because a class with Q_OBJECT that is defined in a .cpp file needs its generated
// code in the same file.
QTEST_MAIN(TestFormats)
#include "formats_test.moc"
