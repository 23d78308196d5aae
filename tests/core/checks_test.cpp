/*
 * Checks what is derived from file names and how a list of files is marked. DeriveClassId turns a
 * path into a class name and CssIdentifier escapes such a name for a style sheet. CheckEntryNames
 * and MarkMissingFiles go through a ConversionList, change marks in place and return a count with
 * a message that is empty when the count is 0. The two missing-file tests share one temporary
 * folder but write differently named files in it.
 */
#include "core/sheet/checks.h"
#include "core/sheet/class_id.h"
#include "core/sheet/conversion_list.h"
#include "core_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>

using namespace embedora;
using embedora::test::fixture;
using embedora::test::toStd;

class TestChecks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs the two slots by the _data suffix and runs classIds once for each row added
    // here.
    void classIds_data();
    void classIds();
    void cssIdentifiers_data();
    void cssIdentifiers();
    void nameCheckMarksBadNames();
    void nameCheckOnCleanOrEmptyList();
    void missingFilesCheck();
    void missingFilesCountsAgainAndKeepsMarks();

private:
    // Lives as long as the test object and is removed with its contents at the end, so a file
    // written by one test is still there for the next.
    QTemporaryDir m_dir;
};

void TestChecks::classIds_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("id");
    QTest::newRow("plain") << "/img/logo.png"
                           << "logo_png";
    QTest::newRow("capitals and blank") << "/x/My Logo.PNG"
                                        << "My_Logo_PNG";
    // Only "/" separates folders: the rest of the name stays in the class.
    QTest::newRow("time in name") << "/shots/shot 12:30.png"
                                  << "shot_12:30_png";
    QTest::newRow("backslash in name") << "/x/a\\b.png"
                                       << "a\\b_png";
    QTest::newRow("leading digit") << "1st.gif"
                                   << "_1st_gif";
    QTest::newRow("plus") << "+plus.png"
                          << "_+plus_png";
    QTest::newRow("dash") << "-dash.jpg"
                          << "-dash_jpg";
    // The dot itself becomes the leading underscore, and no second one is put in front.
    QTest::newRow("leading dot") << ".hidden.png"
                                 << "_hidden_png";
    QTest::newRow("dots") << "a.b.c.gif"
                          << "a_b_c_gif";
    // Unlike a leading dot, a leading blank ends up as two underscores: one replaces it and one is
    // put in front.
    QTest::newRow("leading blank") << "/p/ space.png"
                                   << "__space_png";
    QTest::newRow("digit and blank") << "/p/1 photo.jpg"
                                     << "_1_photo_jpg";
    // The two bytes are one UTF-8 letter. It is kept whole and gets an underscore in front, as a
    // digit does.
    QTest::newRow("non-ascii first")
        << QString::fromUtf8("\xC3\x85lesund.png") << QString::fromUtf8("_\xC3\x85lesund_png");
    QTest::newRow("ampersand") << "a&b.png"
                               << "a&b_png";
    QTest::newRow("drive colon") << "C:pic.gif"
                                 << "C:pic_gif";
    // Nothing follows the last slash, and the class is then a lone underscore instead of an empty
    // name.
    QTest::newRow("ends in separator") << "/img/"
                                       << "_";
}

void TestChecks::classIds() {
    QFETCH(QString, path);
    QFETCH(QString, id);
    QCOMPARE(DeriveClassId(toStd(path)), toStd(id));
}

void TestChecks::cssIdentifiers_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("css");
    QTest::newRow("safe") << "logo_png"
                          << "logo_png";
    QTest::newRow("dash and digits") << "-dash_jpg2"
                                     << "-dash_jpg2";
    QTest::newRow("plus") << "_+plus_png"
                          << "_\\+plus_png";
    // The character is written as its code in hex, 26, and the blank ends the escape. Without the
    // blank the b would be read as a further hex digit.
    QTest::newRow("ampersand") << "a&b_png"
                               << "a\\26 b_png";
    QTest::newRow("angle brackets") << "a<b>c"
                                    << "a\\3c b\\3e c";
    QTest::newRow("punctuation") << "_(1)#x,y!"
                                 << "_\\(1\\)\\#x\\,y\\!";
    QTest::newRow("quote and backslash") << "a\"b\\c'"
                                         << "a\\\"b\\\\c\\'";
    QTest::newRow("non-ascii") << QString::fromUtf8("_\xC3\x85lesund_png")
                               << QString::fromUtf8("_\xC3\x85lesund_png");
    // As the gallery page names the class: XML carries no control characters.
    QTest::newRow("control") << "a\x01z" << QStringLiteral("a\uFFFDz");
    QTest::newRow("tab") << "a\tz" << QStringLiteral("a\uFFFDz");
    QTest::newRow("line feed") << "a\nz" << QStringLiteral("a\uFFFDz");
    QTest::newRow("delete") << "a\x7fz" << QStringLiteral("a\uFFFDz");
    // A CSS identifier cannot start with a digit, so the 1 becomes its hex code 31. Here too the
    // blank keeps the a out of the escape.
    QTest::newRow("leading digit") << "1a"
                                   << "\\31 a";
    // A digit right after a leading dash is just as invalid and is escaped the same way.
    QTest::newRow("dash digit") << "-1_png"
                                << "-\\31 _png";
    // A dash on its own is no identifier in CSS and needs the backslash, while two dashes may
    // start one.
    QTest::newRow("lone dash") << "-"
                               << "\\-";
    QTest::newRow("double dash") << "--x"
                                 << "--x";
}

void TestChecks::cssIdentifiers() {
    QFETCH(QString, id);
    QFETCH(QString, css);
    QCOMPARE(CssIdentifier(toStd(id)), toStd(css));
}

void TestChecks::nameCheckMarksBadNames() {
    ConversionList list(std::vector<ConversionEntry>{
        {"/p/1st.gif", EntryMark::Normal},
        {"/p/Logo.png", EntryMark::Normal},
        {"/p/+plus.png", EntryMark::Missing}, // replaced by the warning
        {"/p/.hidden.png", EntryMark::Normal},
        {"/p/_ok.png", EntryMark::Missing}, // passes: keeps its mark
        {"/p/", EntryMark::Normal},
    });
    const NameCheckResult result = CheckEntryNames(list);
    // The four are entries 0, 2, 3 and 5: a leading digit, a plus, a dot, and the empty name after
    // the last slash.
    QCOMPARE(result.warnedCount, 4);
    QCOMPARE(result.statusText,
             std::string("Do not use filenames that starts with numbers and special characters "
                         "like \"+\". Select file and press F2 to rename file."));
    const std::vector<EntryMark> marks = {EntryMark::NameWarning, EntryMark::Normal,
                                          EntryMark::NameWarning, EntryMark::NameWarning,
                                          EntryMark::Missing,     EntryMark::NameWarning};
    for (int i = 0; i < list.Count(); ++i)
        QCOMPARE(list.EntryAt(i).Mark, marks[std::size_t(i)]);
    // This would still be true if the check had begun an update on the list without ending it.
    QVERIFY(!list.updating());
}

void TestChecks::nameCheckOnCleanOrEmptyList() {
    ConversionList empty;
    QCOMPARE(CheckEntryNames(empty).warnedCount, 0);
    ConversionList clean(
        std::vector<ConversionEntry>{{"a.png", EntryMark::Normal}, {"Z.png", EntryMark::Missing}});
    const NameCheckResult result = CheckEntryNames(clean);
    QCOMPARE(result.warnedCount, 0);
    QVERIFY(result.statusText.empty());
    // The mark was Missing before the check, and a name that passes does not reset it to Normal.
    QCOMPARE(clean.EntryAt(1).Mark, EntryMark::Missing);
}

void TestChecks::missingFilesCheck() {
    const std::string dir = toStd(m_dir.path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before the list is checked.
    std::ofstream(dir + "/file.txt") << "x";
    ConversionList list;
    list.Append(fixture("logo.png"));
    list.Append(dir + "/nothing.png");
    list.Append(dir); // a folder names no file
    list.Append(fixture("photo.jpg"));
    list.Append(dir + "/file.txt/"); // ends in a separator
    // file.txt is a plain file and not a folder, so no path can lead through it.
    list.Append(dir + "/file.txt/x.png");
    list.Append("");
    list.SetMark(0, EntryMark::NameWarning);
    const MissingFilesResult result = MarkMissingFiles(list);
    // Missing are the absent file, the folder, both paths that go on after file.txt, and the empty
    // path. Entry 0 exists, so its NameWarning is left alone.
    QCOMPARE(result.missingCount, 5);
    QCOMPARE(result.message,
             std::string("Some input files can not be found!\rFiles removed from conversion:5"));
    const std::vector<EntryMark> marks = {
        EntryMark::NameWarning, EntryMark::Missing, EntryMark::Missing, EntryMark::Normal,
        EntryMark::Missing,     EntryMark::Missing, EntryMark::Missing};
    for (int i = 0; i < list.Count(); ++i)
        QCOMPARE(list.EntryAt(i).Mark, marks[std::size_t(i)]);
    // The count follows the colon without a blank, and the two sentences are parted by a carriage
    // return, not a line feed.
    QCOMPARE(MissingFilesMessage(12), std::string("Some input files can not be found!\rFiles "
                                                  "removed from conversion:12"));
}

void TestChecks::missingFilesCountsAgainAndKeepsMarks() {
    const std::string restored = toStd(m_dir.path()) + "/later.png";
    ConversionList list;
    list.Append(restored);
    list.Append(fixture("logo.png"));
    QCOMPARE(MarkMissingFiles(list).missingCount, 1);
    // An entry already marked Missing is counted again: the result tells how many are missing now,
    // not how many were newly marked.
    QCOMPARE(MarkMissingFiles(list).missingCount, 1);
    std::ofstream(restored) << "x";
    const MissingFilesResult result = MarkMissingFiles(list);
    // The file was created since the last check, so the count has to come from the disk and not
    // from the marks.
    QCOMPARE(result.missingCount, 0);
    QVERIFY(result.message.empty());
    QCOMPARE(list.EntryAt(0).Mark, EntryMark::Missing); // stays until renamed or re-added
    ConversionList empty;
    QCOMPARE(MarkMissingFiles(empty).missingCount, 0);
}

// Supplies a main function that needs no display. The moc file is included below it because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestChecks)
#include "checks_test.moc"
