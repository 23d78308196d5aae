// The sheets of embedora-cli read by the programs that consume them: css-tree parses every CSS
// form and checks each value against its property's grammar, Dart Sass compiles the scss form,
// a JSON parser and JavaScript read the json form, and headless Chromium renders retina pairs
// at device scale factors 1 and 2. Needs node with css-tree, chromium and npm (or sassc) as
// scripts/deps.sh installs them.
#include "cli_run.h"
#include "page_reading.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace embedora::test;

namespace {

// Checks the program's sheets, json and pages by what their consumers make of them. initTestCase
// fills one scratch folder with small pictures; the tests run the css and page commands on them
// there, hand the results to node, a Sass compiler or Chromium through runProgram, and compare
// what comes back with the source files or with another form of the same output. cssRules turns a
// sheet into selectors and declarations, sassFor picks a compiler and fits the text to it, and
// screenshot gives pixels. The tests reuse file names in the shared folder, so each writes its own
// files before it reads them.
const QString kConsumers = QStringLiteral(EMBEDORA_CONSUMERS);
// Lies apart from the tests' temporary folder, so a compiler installed here is not removed
// together with it.
const QString kScratch = QStringLiteral(EMBEDORA_NPM_SCRATCH);

// Runs embedora-cli and the outside programs alike. The default limit is one minute; callers raise
// it for npm, Sass and Chromium, which can take longer.
CliResult runProgram(const QString& program, const QStringList& args, const QString& workingDir,
                     int timeoutMs = 60000) {
    CliLaunch launch;
    launch.workingDir = workingDir;
    // Debian's node-css-tree, and what the test put in its scratch folder.
    launch.environment = {
        {QStringLiteral("NODE_PATH"),
         QStringLiteral("/usr/share/nodejs:") + kScratch + QStringLiteral("/node_modules")}};
    // The limit is in milliseconds, as its name says: 180000 for the npm install is three minutes.
    launch.timeoutMs = timeoutMs;
    return RunProgram(program, args, launch);
}

// PNG loses nothing and RGB32 has no transparency, so the colour given here can be compared
// exactly with a pixel of a screenshot. False when the file could not be saved.
bool writePicture(const QString& path, QSize size, QRgb colour) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    return picture.save(path, "PNG");
}

using Declarations = QList<QPair<QString, QString>>;

// The rules of a sheet as css-tree reads them, selector to declarations; empty with a failure
// logged when css-tree refuses the sheet.
QMap<QString, Declarations> cssRules(const QString& sheet) {
    // The script prints a JSON array of rules, each with a selector and a list of property and
    // value pairs. It runs in the system's temporary folder, so sheet must be an absolute path.
    const CliResult result =
        runProgram(QStringLiteral("node"), {kConsumers + QStringLiteral("/css_rules.js"), sheet},
                   QDir::tempPath());
    // The empty map makes the caller's comparison fail, and the log keeps the parser's reason.
    if (result.exitCode != 0) {
        qWarning("css-tree refuses %s:\n%s", qPrintable(sheet), result.err.constData());
        return {};
    }
    // QMap keeps the selectors sorted, which sheetsParse counts on. Of two rules with the same
    // selector the later one stays.
    QMap<QString, Declarations> rules;
    const QJsonArray parsed = QJsonDocument::fromJson(result.out).array();
    for (const auto& rule : parsed) {
        // A list rather than a map, because the order matters and a property may come twice, as
        // background-image does in a retina rule.
        Declarations declarations;
        const QJsonArray pairs = rule[QLatin1String("declarations")].toArray();
        for (const auto& pair : pairs)
            declarations.append({pair[0].toString(), pair[1].toString()});
        rules.insert(rule[QLatin1String("selector")].toString(), declarations);
    }
    return rules;
}

} // namespace

// Qt Test runs initTestCase once before the others, and calls each test for every row of the _data
// slot that bears its name.
class TestConsumers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sheetsParse_data();
    void sheetsParse();
    void scssCompilesToTheCssDeclarations();
    void scssNamesEachPictureOnce();
    void jsonDataUrisAreTheFiles();
    void jsonNamesParse_data();
    void jsonNamesParse();
    void retinaRendersByDensity_data();
    void retinaRendersByDensity();
    void svgTextRendersAsItsBytes_data();
    void svgTextRendersAsItsBytes();

private:
    // Runs in the scratch folder, so the arguments can name the pictures plainly, such as r.png.
    CliResult cli(const QStringList& args) {
        return runProgram(QStringLiteral(EMBEDORA_CLI), args, m_dir.path());
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The sass compiler: Dart Sass from npm in the scratch folder, installed on first use.
    QString dartSass();
    // The compiler for module and its user use, its arguments added to args: Dart Sass, or
    // libsass with both rewritten for it; empty when neither is there.
    QString sassFor(QByteArray& module, QByteArray& use, QStringList& args);
    // Chromium's screenshot of the page at `page`, a null image with a failure logged if none.
    QImage screenshot(const QString& page, QSize window, int scale = 1);

    // Shared by all tests and removed with the test object. jsonNamesParse takes a folder of its
    // own for its unusual file names.
    QTemporaryDir m_dir;
};

void TestConsumers::initTestCase() {
    QVERIFY(m_dir.isValid());
    // A 1x picture and its 2x in different colours, so a screenshot tells which one is shown.
    QVERIFY(writePicture(path(QStringLiteral("r.png")), {20, 10}, qRgb(255, 0, 0)));
    QVERIFY(writePicture(path(QStringLiteral("r@2x.png")), {40, 20}, qRgb(0, 0, 255)));
    QVERIFY(writePicture(path(QStringLiteral("g.png")), {6, 6}, qRgb(0, 255, 0)));
    // Written with double quotes only: jsonDataUrisAreTheFiles turns every single quote of the
    // decoded text back into a double one, so a single quote in this file would break that
    // comparison.
    QVERIFY(WriteFileBytes(path(QStringLiteral("s.svg")),
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                           "<rect width=\"8\" height=\"8\" fill=\"#0f0\"/></svg>"));
    // A bare declaration with no selector, as the css and scss forms put it inside a rule.
    QVERIFY(WriteFileBytes(path(QStringLiteral("extra.css")), "display: block;\n"));
    // A failure here ends the run before the first test, with one clear reason instead of a
    // failure in each test.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty(),
             "node not found: scripts/deps.sh installs it");
}

void TestConsumers::sheetsParse_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("selectors");
    QTest::addColumn<QStringList>("properties"); // of the first selector's rule
    // The images in the order given on the command line; the expected properties of the :root rule
    // below follow it.
    const QStringList images{QStringLiteral("r.png"), QStringLiteral("r@2x.png"),
                             QStringLiteral("g.png"), QStringLiteral("s.svg")};
    const QString extra = QStringLiteral("--extra-css=extra.css");
    // Without --retina the 2x picture is an image like the others and gets its own rule, with the
    // "@" of its class escaped.
    QTest::newRow("css") << QStringList{extra} + images
                         << QStringList{QStringLiteral(".r_png"), QStringLiteral(".r\\@2x_png"),
                                        QStringLiteral(".g_png"), QStringLiteral(".s_svg")}
                         << QStringList{QStringLiteral("width"), QStringLiteral("height"),
                                        QStringLiteral("background-image"),
                                        QStringLiteral("background-repeat"),
                                        QStringLiteral("display")};
    // With --retina the 2x picture joins the rule of r.png, so three selectors remain and
    // background-image comes twice, the second time followed by background-size. {name} becomes
    // "r" and {class} becomes "r_png", and the selector list is read back without the blank after
    // its comma.
    QTest::newRow("css retina, selector template")
        << QStringList{extra, QStringLiteral("--retina"),
                       QStringLiteral("--selector=.icon-{name}, .{class}:hover")} +
               images
        << QStringList{QStringLiteral(".icon-r,.r_png:hover"),
                       QStringLiteral(".icon-g,.g_png:hover"),
                       QStringLiteral(".icon-s,.s_svg:hover")}
        << QStringList{QStringLiteral("width"),
                       QStringLiteral("height"),
                       QStringLiteral("background-image"),
                       QStringLiteral("background-repeat"),
                       QStringLiteral("background-image"),
                       QStringLiteral("background-size"),
                       QStringLiteral("display")};
    // The extra lines follow the :root rule; here they are a rule of their own.
    QVERIFY(WriteFileBytes(path(QStringLiteral("rule.css")), ".icon {\ndisplay: block;\n}\n"));
    QTest::newRow("vars retina")
        << QStringList{QStringLiteral("--format=vars"), QStringLiteral("--retina"),
                       QStringLiteral("--extra-css=rule.css")} +
               images
        << QStringList{QStringLiteral(":root"), QStringLiteral(".icon")}
        << QStringList{QStringLiteral("--r_png"),        QStringLiteral("--r_png-width"),
                       QStringLiteral("--r_png-height"), QStringLiteral("--g_png"),
                       QStringLiteral("--g_png-width"),  QStringLiteral("--g_png-height"),
                       QStringLiteral("--s_svg"),        QStringLiteral("--s_svg-width"),
                       QStringLiteral("--s_svg-height")};
}

void TestConsumers::sheetsParse() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, selectors);
    QFETCH(QStringList, properties);
    const QString sheet = path(QStringLiteral("parsed.css"));
    const CliResult result =
        cli(QStringList{QStringLiteral("css")} + args + QStringList{QStringLiteral("-o"), sheet});
    QCOMPARE(result.exitCode, 0);
    const QMap<QString, Declarations> rules = cssRules(sheet);
    // The keys come sorted out of the map, so the expected selectors are sorted in a copy. The
    // list itself keeps its order because its first entry names the rule examined next.
    QCOMPARE(QStringList(rules.keys()), [&] {
        QStringList sorted = selectors;
        sorted.sort();
        return sorted;
    }());
    // Compares the names in the order written, repeats included, since a later declaration
    // overrides an earlier one.
    QStringList found;
    for (const auto& [property, value] : rules.value(selectors.front()))
        found << property;
    QCOMPARE(found, properties);
}

QString TestConsumers::dartSass() {
    const QString sass = kScratch + QStringLiteral("/node_modules/.bin/sass");
    // Installs only when the compiler is missing and npm is there. After a failed install the next
    // call tries again.
    if (!QFile::exists(sass) && !QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty()) {
        QDir().mkpath(kScratch);
        // Any release of major version 1 will do. --no-save keeps npm from recording the package
        // in a package.json.
        const CliResult install = runProgram(
            QStringLiteral("npm"),
            {QStringLiteral("install"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
             QStringLiteral("--no-save"), QStringLiteral("sass@1")},
            kScratch, 180000);
        if (install.exitCode != 0)
            qInfo("npm could not install sass: %s", install.err.right(400).constData());
    }
    // The file decides, not npm's exit code; an empty string sends sassFor on to its other
    // compiler.
    return QFile::exists(sass) ? sass : QString();
}

// May rewrite module and use, so a caller must write both to disk after this call and not before.
// The options added to args must stand ahead of the file names.
QString TestConsumers::sassFor(QByteArray& module, QByteArray& use, QStringList& args) {
    QString compiler = dartSass();
    if (compiler.isEmpty()) {
        // No npm registry: libsass, which predates Sass modules, compiles the same maps and
        // mixin once the module calls are spelled as its global functions.
        compiler = QStandardPaths::findExecutable(QStringLiteral("sassc"));
        if (compiler.isEmpty())
            return compiler;
        qInfo("Dart Sass unavailable: checking the scss form with %s", qPrintable(compiler));
        // Plain text replacement, so the module must spell these calls exactly so: "map.get($a,
        // $b)" becomes "map-get($a, $b)". A module function used in the scss form without a line
        // here would fail under libsass alone.
        module.replace("@use \"sass:map\";", "")
            .replace("map.get(", "map-get(")
            .replace("map.has-key(", "map-has-key(");
        // @import puts the mixin in the global scope, so the "icons." before its name has to go.
        use.replace("@use \"icons\";", "@import \"icons\";")
            .replace("icons.embedora-image", "embedora-image");
        args << QStringLiteral("--style") << QStringLiteral("expanded");
    } else {
        // Without a source map the run writes the css file alone, with no comment in it pointing
        // to a map.
        args << QStringLiteral("--no-source-map") << QStringLiteral("--style=expanded");
    }
    return compiler;
}

// The mixin writes, for one image, the declarations the css form's rule holds, in their order:
// with a retina pair, a plain image and extra lines.
void TestConsumers::scssCompilesToTheCssDeclarations() {
    // Used for both forms, so that every declaration of one has its counterpart in the other.
    const QStringList images{QStringLiteral("--retina"), QStringLiteral("--extra-css=extra.css"),
                             QStringLiteral("r.png"),    QStringLiteral("r@2x.png"),
                             QStringLiteral("g.png"),    QStringLiteral("s.svg")};
    // The leading underscore marks a Sass partial, which @use "icons" finds without the underscore
    // or the ending.
    QCOMPARE(cli(QStringList{QStringLiteral("css"), QStringLiteral("--format=scss"),
                             QStringLiteral("-o"), path(QStringLiteral("_icons.scss"))} +
                 images)
                 .exitCode,
             0);
    QCOMPARE(cli(QStringList{QStringLiteral("css"), QStringLiteral("-o"),
                             path(QStringLiteral("plain.css"))} +
                 images)
                 .exitCode,
             0);
    QByteArray use = "@use \"icons\";\n";
    QByteArray module = ReadFileBytes(path(QStringLiteral("_icons.scss")));
    // Each rule is named as the css form names the class and passes the same name to the mixin, as
    // in .r_png { @include icons.embedora-image("r_png"); }. The two results can then be compared
    // selector by selector.
    for (const char* name : {"r_png", "g_png", "s_svg"})
        use += QByteArray(".") + name + " { @include icons.embedora-image(\"" + name + "\"); }\n";

    QStringList args;
    const QString compiler = sassFor(module, use, args);
    QVERIFY2(!compiler.isEmpty(), "neither Dart Sass (npm sass) nor sassc is there");
    // The scss form is written back because sassFor may have changed it.
    QVERIFY(WriteFileBytes(path(QStringLiteral("_icons.scss")), module));
    QVERIFY(WriteFileBytes(path(QStringLiteral("use.scss")), use));
    // The << appends to args itself, so the two paths stay in it after the call; the later run
    // takes them off again.
    const CliResult compiled = runProgram(
        compiler, args << path(QStringLiteral("use.scss")) << path(QStringLiteral("use.css")),
        m_dir.path(), 120000);
    QVERIFY2(compiled.exitCode == 0, compiled.err.constData());
    // Dart Sass says nothing: no deprecation either.
    if (compiler.endsWith(QLatin1String("/sass")))
        QCOMPARE(compiled.err, QByteArray());
    const QMap<QString, Declarations> fromSass = cssRules(path(QStringLiteral("use.css")));
    const QMap<QString, Declarations> fromCss = cssRules(path(QStringLiteral("plain.css")));
    // Checked ahead of the loop, which would pass on an empty map without comparing anything.
    QCOMPARE(fromSass.size(), 3);
    for (auto rule = fromSass.cbegin(); rule != fromSass.cend(); ++rule)
        QCOMPARE(rule.value(), fromCss.value(rule.key()));
    // The retina rule in full: width, height, background-image, background-repeat,
    // background-image again, background-size and display.
    QCOMPARE(fromSass.value(QStringLiteral(".r_png")).size(), 7);

    // An unknown name stops the compilation, naming it.
    QVERIFY(WriteFileBytes(path(QStringLiteral("use.scss")),
                           use.left(use.indexOf('\n') + 1) + ".x { @include " +
                               (use.startsWith("@use") ? "icons." : "") +
                               "embedora-image(\"nope_png\"); }\n"));
    // Drops the source and output paths of the first run; only the source is added again.
    args.removeLast();
    args.removeLast();
    const CliResult unknown =
        runProgram(compiler, args << path(QStringLiteral("use.scss")), m_dir.path(), 120000);
    QVERIFY(unknown.exitCode != 0);
    // Sass compilers differ in whether they escape the quotes when they print the message, so both
    // spellings count.
    QVERIFY2(unknown.err.contains("no image named \\\"nope_png\\\"") ||
                 unknown.err.contains("no image named \"nope_png\""),
             unknown.err.constData());
}

// File names that Sass reads as one name (braces and "+" become "_", and "-" and "_" are alike
// to it) compile, and each picture is reached by a name of its own through the mixin.
void TestConsumers::scssNamesEachPictureOnce() {
    const QStringList files{QStringLiteral("x{.png"), QStringLiteral("x}.png"),
                            QStringLiteral("a-b.png"), QStringLiteral("a_b.png"),
                            QStringLiteral("a+b.png")};
    // The width is each picture's mark: one pixel for the first file up to five for the last.
    for (int i = 0; i < files.size(); ++i)
        QVERIFY(writePicture(path(files[i]), {i + 1, 1}, qRgb(0, 0, 255)));
    QCOMPARE(cli(QStringList{QStringLiteral("css"), QStringLiteral("--format=scss"),
                             QStringLiteral("-o"), path(QStringLiteral("_icons.scss"))} +
                 files)
                 .exitCode,
             0);
    QByteArray module = ReadFileBytes(path(QStringLiteral("_icons.scss")));
    QByteArray use = "@use \"icons\";\n";
    QByteArrayList keys;
    // Reads the names from the module's own map, since which name a clashing file gets is up to
    // the program. A line such as two blanks and "a-b_png" has its closing quote at 10, so seven
    // characters from 3 on are taken.
    for (const QByteArray& line : module.split('\n'))
        if (line.startsWith("  \""))
            keys << line.mid(3, line.indexOf('"', 3) - 3);
    QCOMPARE(keys.size(), files.size());
    // The rules are numbered from .r0 to .r4 because the names themselves are what is being
    // tested.
    for (int i = 0; i < keys.size(); ++i)
        use += ".r" + QByteArray::number(i) + " { @include icons.embedora-image(\"" + keys[i] +
               "\"); }\n";
    QStringList args;
    const QString compiler = sassFor(module, use, args);
    QVERIFY2(!compiler.isEmpty(), "neither Dart Sass (npm sass) nor sassc is there");
    QVERIFY(WriteFileBytes(path(QStringLiteral("_icons.scss")), module));
    QVERIFY(WriteFileBytes(path(QStringLiteral("use.scss")), use));
    const CliResult compiled = runProgram(
        compiler, args << path(QStringLiteral("use.scss")) << path(QStringLiteral("use.css")),
        m_dir.path(), 120000);
    QVERIFY2(compiled.exitCode == 0, compiled.err.constData());
    // Each rule has the width of the picture it was named for: every picture once, in order.
    const QMap<QString, Declarations> rules = cssRules(path(QStringLiteral("use.css")));
    QCOMPARE(rules.size(), files.size());
    // The first declaration of rule .r0 must be width 1px, of .r4 width 5px. A missing rule gives
    // an empty pair and fails here.
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(
            rules.value(QStringLiteral(".r%1").arg(i)).value(0),
            (QPair<QString, QString>(QStringLiteral("width"), QStringLiteral("%1px").arg(i + 1))));
}

void TestConsumers::jsonDataUrisAreTheFiles() {
    // The 2x picture is deliberately not next to r.png on the command line: the pair is found by
    // name, not by place.
    const CliResult result =
        cli({QStringLiteral("css"), QStringLiteral("--format=json"), QStringLiteral("--retina"),
             QStringLiteral("r.png"), QStringLiteral("g.png"), QStringLiteral("r@2x.png"),
             QStringLiteral("s.svg")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QByteArray());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(result.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray images = document[QLatin1String("images")].toArray();
    QCOMPARE(images.size(), 3);
    // A data URI back to bytes: Base64, or the percent-encoded text of an SVG.
    const auto decoded = [](const QString& uri) {
        // Everything ahead of the first comma is the header; whether it ends in ";base64" decides
        // how the rest is decoded.
        const qsizetype comma = uri.indexOf(QLatin1Char(','));
        const QByteArray data = uri.mid(comma + 1).toLatin1();
        return QStringView(uri).left(comma).endsWith(QLatin1String(";base64"))
                   ? QByteArray::fromBase64(data)
                   : QByteArray::fromPercentEncoding(data);
    };
    QStringList files;
    for (const auto& image : images) {
        const QString file = image[QLatin1String("file")].toString();
        files << file;
        QByteArray bytes = decoded(image[QLatin1String("dataUri")].toString());
        // An SVG's text comes back with its attribute values in single quotes.
        if (file.endsWith(QLatin1String(".svg")))
            bytes.replace('\'', '"');
        // Compares against the file on disk, so the json form has to carry the picture unchanged.
        QCOMPARE(bytes, ReadFileBytes(path(file)));
        const QJsonArray partners = image[QLatin1String("retina")].toArray();
        for (const auto& partner : partners) {
            QCOMPARE(partner[QLatin1String("density")].toInt(), 2);
            QCOMPARE(partner[QLatin1String("width")].toInt(), 40);
            const QString partnerFile = partner[QLatin1String("file")].toString();
            QCOMPARE(decoded(partner[QLatin1String("dataUri")].toString()),
                     ReadFileBytes(path(partnerFile)));
        }
    }
    // The entries keep the order of the command line, with the partner left out.
    QCOMPARE(files, (QStringList{QStringLiteral("r.png"), QStringLiteral("g.png"),
                                 QStringLiteral("s.svg")}));
    const QJsonObject first = images[0].toObject();
    QCOMPARE(first[QLatin1String("class")].toString(), QStringLiteral("r_png"));
    QCOMPARE(first[QLatin1String("width")].toInt(), 20);
    QCOMPARE(first[QLatin1String("height")].toInt(), 10);
    QCOMPARE(first[QLatin1String("mediaType")].toString(), QStringLiteral("image/png"));
    QCOMPARE(images[2][QLatin1String("mediaType")].toString(), QStringLiteral("image/svg+xml"));
}

void TestConsumers::jsonNamesParse_data() {
    QTest::addColumn<QByteArray>("name"); // of the file, as bytes; NAME@2x beside it with retina
    QTest::addColumn<bool>("retina");
    QTest::addColumn<QString>("className"); // as the css and page forms name it
    QTest::addColumn<QString>("file");      // as the json form names it
    // U+FFFD, the replacement character. The class holds one for each control character of the
    // name, so a CR LF pair gives two, while the json form's file keeps the characters themselves.
    const QString fffd(QChar(0xFFFD));
    QTest::newRow("line feed") << QByteArray("a\nb.png") << false
                               << QStringLiteral("a") + fffd + QStringLiteral("b_png")
                               << QStringLiteral("a\nb.png");
    QTest::newRow("carriage return, line feed")
        << QByteArray("a\r\nb.png") << false
        << QStringLiteral("a") + fffd + fffd + QStringLiteral("b_png")
        << QStringLiteral("a\r\nb.png");
    QTest::newRow("tab") << QByteArray("a\tb.png") << false
                         << QStringLiteral("a") + fffd + QStringLiteral("b_png")
                         << QStringLiteral("a\tb.png");
    // The literals are split ahead of "b.png" because a hex escape takes in every hex digit that
    // follows, and the b would become part of it.
    QTest::newRow("NUL's neighbours, escape, unit separator")
        << QByteArray("a\x01\x1b\x1f"
                      "b.png")
        << false << QStringLiteral("a") + fffd + fffd + fffd + QStringLiteral("b_png")
        << QStringLiteral("a\x01\x1b\x1f"
                          "b.png");
    QTest::newRow("DEL") << QByteArray("a\x7f"
                                       "b.png")
                         << false << QStringLiteral("a") + fffd + QStringLiteral("b_png")
                         << QStringLiteral("a\x7f"
                                           "b.png");
    // The css form writes these as they are, and so does a class attribute.
    QTest::newRow("C1 controls") << QByteArray("a\xc2\x85\xc2\x9f"
                                               "b.png")
                                 << false << QStringLiteral("a\u0085\u009fb_png")
                                 << QStringLiteral("a\u0085\u009fb.png");
    QTest::newRow("line and paragraph separators")
        << QByteArray("a\xe2\x80\xa8\xe2\x80\xa9"
                      "b.png")
        << false << QStringLiteral("a\u2028\u2029b_png") << QStringLiteral("a\u2028\u2029b.png");
    // A byte that is not valid UTF-8 cannot be given back in JSON text, so here the file name
    // holds U+FFFD as well as the class.
    QTest::newRow("not UTF-8") << QByteArray("a\xff"
                                             "b.png")
                               << false << QStringLiteral("a") + fffd + QStringLiteral("b_png")
                               << QStringLiteral("a") + fffd + QStringLiteral("b.png");
    // The bytes EF BF BE are U+FFFE. The class replaces it, while the json form keeps it.
    QTest::newRow("noncharacter") << QByteArray("a\xef\xbf\xbe"
                                                "b.png")
                                  << false << QStringLiteral("a") + fffd + QStringLiteral("b_png")
                                  << QStringLiteral("a\ufffeb.png");
    QTest::newRow("quote and backslash")
        << QByteArray("a\"b\\c.png") << false << QStringLiteral("a\"b\\c_png")
        << QStringLiteral("a\"b\\c.png");
    QTest::newRow("retina partner") << QByteArray("p\x02\x7f.png") << true
                                    << QStringLiteral("p") + fffd + fffd + QStringLiteral("_png")
                                    << QStringLiteral("p\x02\x7f.png");
}

// Every name in the json form is a JSON string JavaScript reads, with no control character
// written raw; the class is the one the css and page forms give the picture.
void TestConsumers::jsonNamesParse() {
    QFETCH(QByteArray, name);
    QFETCH(bool, retina);
    QFETCH(QString, className);
    QFETCH(QString, file);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The names are handled as bytes from here on, since one that is not valid UTF-8 would not
    // survive the way through a QString.
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    // Saves the picture under a plain name and then renames it by bytes. A failed check inside
    // returns from the lambda only, but the test is already marked as failed.
    const auto place = [&](const QByteArray& as, QSize size) {
        QVERIFY(writePicture(dir.filePath(QStringLiteral("made.png")), size, qRgb(9, 9, 9)));
        const QByteArray from = folder + "made.png";
        const QByteArray to = folder + as;
        QCOMPARE(std::rename(from.constData(), to.constData()), 0);
    };
    place(name, {4, 2});
    QByteArray partner = name;
    partner.insert(partner.lastIndexOf('.'), "@2x");
    if (retina)
        place(partner, {8, 4});
    // A name with a line break goes on the command line, any other through a files list, which
    // carries bytes that are not UTF-8.
    QStringList args{QStringLiteral("css"), QStringLiteral("--format=json"), QStringLiteral("-o"),
                     QStringLiteral("names.json")};
    if (retina)
        args << QStringLiteral("--retina");
    // The files list has one name on each line, so a line break inside a name would cut it in two.
    const bool breaks = name.contains('\n') || name.contains('\r');
    if (breaks) {
        args << QString::fromUtf8(name);
    } else {
        QVERIFY(WriteFileBytes(dir.filePath(QStringLiteral("list.txt")),
                               name + "\r\n" + (retina ? partner + "\r\n" : QByteArray())));
        args << QStringLiteral("--files-list") << QStringLiteral("list.txt");
    }
    const CliResult result = runProgram(QStringLiteral(EMBEDORA_CLI), args, dir.path());
    QVERIFY2(result.exitCode == 0, result.err.constData());

    QByteArray raw = ReadFileBytes(dir.filePath(QStringLiteral("names.json")));
    // Takes out the line ends of the json form itself; a control character found after that stands
    // raw inside a string.
    raw.replace("\r\n", "");
    static const QRegularExpression controls(
        QStringLiteral("[\\x00-\\x1f\\x7f-\\x9f\\x{2028}\\x{2029}]"));
    // The message names the character by its code, "000a" for a line feed. front() needs a
    // character to look at, hence the check for an empty capture.
    const QRegularExpressionMatch found = controls.match(QString::fromUtf8(raw));
    QVERIFY2(
        !found.hasMatch(),
        qPrintable(QStringLiteral("raw U+%1 in the json form")
                       .arg(found.captured().isEmpty() ? 0 : found.captured().front().unicode(), 4,
                            16, QLatin1Char('0'))));

    // JavaScript reads the file here instead of Qt's parser, and prints back the class, the file
    // and the partners' names it found.
    const CliResult read = runProgram(
        QStringLiteral("node"),
        {kConsumers + QStringLiteral("/json_names.js"), QStringLiteral("names.json")}, dir.path());
    QVERIFY2(read.exitCode == 0, read.err.constData());
    const QJsonArray images = QJsonDocument::fromJson(read.out).array();
    QCOMPARE(images.size(), 1);
    QCOMPARE(images[0][QLatin1String("class")].toString(), className);
    QCOMPARE(images[0][QLatin1String("file")].toString(), file);
    QStringList partners;
    const QJsonArray retinaFiles = images[0][QLatin1String("retina")].toArray();
    for (const auto& each : retinaFiles)
        partners << each.toString();
    // The expected partner is built from a copy of file, because insert changes the string it is
    // called on.
    QCOMPARE(partners, retina ? QStringList{QString(file).insert(file.lastIndexOf(u'.'),
                                                                 QStringLiteral("@2x"))}
                              : QStringList{});
}

void TestConsumers::retinaRendersByDensity_data() {
    QTest::addColumn<QString>("page");
    // The picture is 20 by 10 CSS pixels, so the point has to lie well inside that box on either
    // page.
    QTest::addColumn<QPoint>("where"); // inside the picture's box, in CSS pixels
    QTest::newRow("gallery page") << QStringLiteral("gallery.html") << QPoint(12, 12);
    QTest::newRow("vars") << QStringLiteral("vars.html") << QPoint(5, 5);
}

void TestConsumers::retinaRendersByDensity() {
    QFETCH(QString, page);
    QFETCH(QPoint, where);
    const QStringList pair{QStringLiteral("--retina"), QStringLiteral("r.png"),
                           QStringLiteral("r@2x.png")};
    if (page == QLatin1String("gallery.html")) {
        QCOMPARE(cli(QStringList{QStringLiteral("page"), QStringLiteral("-o"), path(page)} + pair)
                     .exitCode,
                 0);
        // The pair shows once.
        QCOMPARE(ReadFileBytes(path(page)).count("<div class="), 1);
    } else {
        // The vars form is only a sheet, so the test builds a page around it whose div takes its
        // size and its background from the variables.
        const CliResult vars =
            cli(QStringList{QStringLiteral("css"), QStringLiteral("--format=vars")} + pair);
        QCOMPARE(vars.exitCode, 0);
        // Without the zero margin the browser's own body margin would move the box away from the
        // point 5, 5.
        QVERIFY(WriteFileBytes(path(page),
                               "<!DOCTYPE html><html><head><style>\n" + vars.out +
                                   "body { margin: 0; }\n"
                                   "div { width: var(--r_png-width); height: var(--r_png-height);"
                                   " background-image: var(--r_png); }\n"
                                   "</style></head><body><div></div></body></html>\n"));
    }
    // The page stays the same for both scales; only the device scale factor decides which picture
    // Chromium shows.
    for (const int scale : {1, 2}) {
        const QImage image = screenshot(path(page), {200, 100}, scale);
        QVERIFY(!image.isNull());
        // The screenshot is in device pixels: 200 by 100 at scale 1, 400 by 200 at scale 2. The
        // point is scaled alike, 12, 12 becoming 24, 24.
        QCOMPARE(image.size(), QSize(200 * scale, 100 * scale));
        // The 1x picture is red, its 2x blue.
        QCOMPARE(QColor(image.pixel(where * scale)).name(),
                 scale == 1 ? QStringLiteral("#ff0000") : QStringLiteral("#0000ff"));
    }
}

QImage TestConsumers::screenshot(const QString& page, QSize window, int scale) {
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        qWarning("chromium not found: scripts/deps.sh installs it");
        return {};
    }
    const QString shot = path(QStringLiteral("shot.png"));
    // A screenshot left by an earlier call must not pass for the new one when Chromium writes
    // none.
    QFile::remove(shot);
    const CliResult rendered =
        runProgram(chromium,
                   {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                    QStringLiteral("--disable-gpu"), QStringLiteral("--hide-scrollbars"),
                    QStringLiteral("--user-data-dir=") + path(QStringLiteral("profile")),
                    QStringLiteral("--force-device-scale-factor=%1").arg(scale),
                    QStringLiteral("--window-size=%1,%2").arg(window.width()).arg(window.height()),
                    QStringLiteral("--screenshot=") + shot, QStringLiteral("file://") + page},
                   m_dir.path(), 120000);
    // Whether a picture can be loaded decides, not the exit code; the end of Chromium's error text
    // goes to the log.
    QImage image(shot);
    if (image.isNull())
        qWarning("no screenshot of %s: %s", qPrintable(page), rendered.err.right(1000).constData());
    return image;
}

void TestConsumers::svgTextRendersAsItsBytes_data() {
    // The two page rows open the same kind of output, and the file's ending alone makes Chromium
    // read it as XML or as HTML.
    QTest::addColumn<QString>("form"); // css, or the gallery page read as xhtml or html
    QTest::newRow("css background") << QStringLiteral("css");
    QTest::newRow("gallery page as XML") << QStringLiteral("xhtml");
    QTest::newRow("gallery page as HTML") << QStringLiteral("html");
}

// Real icons, the drawings of the optimiser's tests (text, styles, entities, comments) and one
// with every mark the URI text escapes, shown from their text and from their Base64 (the file's
// own bytes): the screenshots are the same pixel for pixel.
void TestConsumers::svgTextRendersAsItsBytes() {
    QFETCH(QString, form);
    QStringList icons;
    const QString theme = QStringLiteral("/usr/share/icons/Adwaita/scalable/");
    for (const char* icon :
         {"actions/mail-mark-important-symbolic.svg", "emotes/face-glasses-symbolic.svg",
          "legacy/preferences-desktop-appearance-symbolic.svg", "places/folder-symbolic.svg",
          "status/battery-level-20-symbolic.svg", "ui/checkbox-symbolic.svg"}) {
        icons << theme + QLatin1String(icon);
        // Checked one by one, so a missing icon theme is told apart from a drawing error.
        QVERIFY2(QFile::exists(icons.back()), "scripts/deps.sh installs adwaita-icon-theme");
    }
    const QDir drawings(QStringLiteral(EMBEDORA_FIXTURES "/optimize"));
    for (const QString& name : drawings.entryList({QStringLiteral("*.svg")}, QDir::Files))
        icons << drawings.filePath(name);
    const QString marks = path(QStringLiteral("marks.svg"));
    // Puts together what an SVG's text form has to carry unharmed: both kinds of quotes, "#" and
    // "%", a backslash, entities, a CDATA section, CR LF, characters of two and three bytes, and
    // blanks that count under xml:space.
    QVERIFY(WriteFileBytes(
        marks, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\"\r\n  width=\"120\" height=\"40\">\r\n"
               "  <style><![CDATA[ .a { fill: #c00; font: 12px \"DejaVu Sans\" } ]]></style>\r\n"
               "  <rect width=\"50%\" height=\"40\" fill=\"#3a6\" data-x='say \"hi\"'/>\r\n"
               "  <text class=\"a\" x=\"4\" y=\"16\" xml:space=\"preserve\">a  &amp; &lt; "
               "\xC3\xA9\\\r\n  \xE2\x9C\x93 'q' \"#%\"</text>\r\n"
               "  <text x=\"4\" y=\"34\" font-size=\"12\"> <tspan>one</tspan> "
               "<tspan fill=\"#00f\">two</tspan> </text>\r\n</svg>\r\n"));
    icons << marks;

    // Indexed by the flag of the loop: 0 is the text form, 1 the Base64 form.
    QImage shots[2];
    for (const bool base64 : {false, true}) {
        QStringList args{form == QLatin1String("css") ? QStringLiteral("css")
                                                      : QStringLiteral("page")};
        if (base64)
            args << QStringLiteral("--svg-base64");
        const CliResult made = cli(args + icons);
        QCOMPARE(made.exitCode, 0);
        QByteArray page = made.out;
        if (form == QLatin1String("css")) {
            // Each icon drawn at 96 x 96, where a difference in its drawing shows.
            static const QRegularExpression selector(QStringLiteral("^\\.([\\w-]+) \\{\\r$"),
                                                     QRegularExpression::MultilineOption);
            // One div for each rule found in the sheet. The pattern expects the CR, since the line
            // end it matches lies ahead of the LF only.
            QByteArray divs;
            for (const auto& match : selector.globalMatch(QString::fromUtf8(made.out)))
                divs += "<div class=\"" + match.captured(1).toUtf8() + "\"></div>";
            // A class written with an escape would not match the pattern, and its icon would be
            // missing from both screenshots unnoticed; the count rules that out.
            QCOMPARE(divs.count("<div"), icons.size());
            // The icon's own class rule outranks a plain div rule, so the size needs !important to
            // win over it.
            page = "<!DOCTYPE html><html><head><style>\n" + made.out +
                   "body { margin: 0; } div { display: inline-block; width: 96px !important;"
                   " height: 96px !important; background-size: 96px 96px; }\n"
                   "</style></head><body>" +
                   divs + "</body></html>\n";
        } else {
            // The page must be well-formed XML with one div for each icon, and its style must read
            // the same to an XML and to an HTML parser, comments aside. Otherwise the two page
            // rows would test different sheets.
            const XmlPage xml = ReadPageAsXml(page);
            QVERIFY2(xml.error.isEmpty(), qPrintable(xml.error));
            QCOMPARE(xml.divClasses.size(), icons.size());
            QCOMPARE(WithoutCssComments(HtmlStyleText(page)), WithoutCssComments(xml.style));
        }
        // Gives names such as svg-0.html and svg-1.xhtml, so the forms do not overwrite each
        // other.
        const QString file =
            path(QStringLiteral("svg-%1.%2")
                     .arg(int(base64))
                     .arg(form == QLatin1String("css") ? QStringLiteral("html") : form));
        QVERIFY(WriteFileBytes(file, page));
        // At 96 pixels each, four icons fit in a row of 400, and the height leaves room for many
        // rows.
        shots[base64] = screenshot(file, {400, 1600});
        QVERIFY(!shots[base64].isNull());
    }
    // Something was drawn: more than the page's own few colours.
    QSet<QRgb> colours;
    for (int y = 0; y < shots[0].height(); y += 2)
        for (int x = 0; x < shots[0].width(); x += 2)
            colours.insert(shots[0].pixel(x, y));
    QVERIFY(colours.size() > 20);
    // Compared ahead of the pixels, because the loops take their bounds from the first image and
    // read both.
    QCOMPARE(shots[0].size(), shots[1].size());
    // Stops at the first pixel that differs and gives its place and both colours, which an unequal
    // image alone would not tell.
    for (int y = 0; y < shots[0].height(); ++y)
        for (int x = 0; x < shots[0].width(); ++x)
            if (shots[0].pixel(x, y) != shots[1].pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("the text's pixel at %1, %2 is %3, the Base64's %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(QColor(shots[0].pixel(x, y)).name(),
                                          QColor(shots[1].pixel(x, y)).name())));
}

// Needs no display: the test uses QImage only, and Chromium runs headless.
QTEST_GUILESS_MAIN(TestConsumers)
#include "consumers_test.moc"
