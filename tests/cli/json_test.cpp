// The JSON reader of config files: values as written, and each fault named where it is.
#include "cli/json.h"

#include <QTest>

#include <string>

using namespace embedora::cli;

// Checks ParseJson from two sides. values() reads one valid text and walks the tree it yields,
// comparing contents and the places kept with them, while faults() runs once per row of
// faults_data() and expects a JsonSyntaxError with an exact message and place. Lines and columns
// count from 1, and a column is a character, not a byte: a tab or a two-byte letter moves it by
// one. Rewording a message or moving the place of a fault therefore fails a row here.
class TestJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void values();
    void faults_data();
    void faults();
};

void TestJson::values() {
    const JsonValue root =
        ParseJson("\xEF\xBB\xBF{\n  \"a\": [true, false, null, -1.5e3, 0],\n"
                  "\t\"\xC3\xA9\": \"x\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\",\n"
                  "  \"a\": {}\n}");
    QCOMPARE(root.kind, JsonValue::Kind::Object);
    QCOMPARE(root.at.line, std::size_t(1));
    QCOMPARE(root.at.column, std::size_t(1));      // the byte-order mark is no column
    QCOMPARE(root.members.size(), std::size_t(3)); // a key given twice is kept twice, in order
    // Members are reached by position, not by key, since "a" stands in the object twice and a
    // lookup by name could not tell the two apart.
    const JsonValue& list = root.members[0].value;
    QCOMPARE(list.items.size(), std::size_t(5));
    QCOMPARE(list.items[0].boolean, true);
    QCOMPARE(list.items[1].kind, JsonValue::Kind::Boolean);
    QCOMPARE(list.items[2].kind, JsonValue::Kind::Null);
    // A number keeps its spelling in text, so "-1.5e3" stays as written and is not turned into
    // -1500.
    QCOMPARE(list.items[3].text, std::string("-1.5e3"));
    // Two spaces, then "a": puts the bracket at column 8, true at 9, false at 15, null at 22 and
    // the minus sign at 28.
    QCOMPARE(list.items[3].at.column, std::size_t(28));
    const JsonValue::Member& second = root.members[1];
    QCOMPARE(second.key, std::string("\xC3\xA9"));
    QCOMPARE(second.at.line, std::size_t(3));
    QCOMPARE(second.at.column, std::size_t(2));
    QCOMPARE(second.value.at.column, std::size_t(7)); // "é" is one column
    QCOMPARE(second.value.text, std::string("x\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80"));
    QCOMPARE(root.members[2].at.line, std::size_t(4));
}

// The values of a row must come in the order of these columns, and faults() fetches them by the
// same names and types.
void TestJson::faults_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QByteArray() << 1 << 1
                           << QStringLiteral("the text ends where a value should be");
    // The place is the closing bracket after the comma, not the comma itself.
    QTest::newRow("trailing comma in an object")
        << QByteArray("{\n  \"a\": 1,\n}") << 3 << 1
        << QStringLiteral("a comma before \"}\": JSON allows none");
    QTest::newRow("trailing comma in a list")
        << QByteArray("[1, 2, ]") << 1 << 8
        << QStringLiteral("a comma before \"]\": JSON allows none");
    QTest::newRow("single quotes")
        << QByteArray("{'a': 1}") << 1 << 2 << QStringLiteral("expected a key in double quotes");
    QTest::newRow("no colon") << QByteArray("{\"a\" 1}") << 1 << 6
                              << QStringLiteral("expected \":\" after the key");
    QTest::newRow("no comma") << QByteArray("{\"a\": 1\n \"b\": 2}") << 2 << 2
                              << QStringLiteral("expected \",\" or \"}\"");
    QTest::newRow("comment") << QByteArray("{ // no\n}") << 1 << 3
                             << QStringLiteral("expected a key in double quotes");
    QTest::newRow("bare word") << QByteArray("[yes]") << 1 << 2
                               << QStringLiteral("expected a value");
    // A leading 0 is a whole number, so the 1 at column 3 is where a comma or bracket was due.
    QTest::newRow("leading zero") << QByteArray("[01]") << 1 << 3
                                  << QStringLiteral("expected \",\" or \"]\"");
    QTest::newRow("lone minus") << QByteArray("[-]") << 1 << 3
                                << QStringLiteral("expected a digit");
    QTest::newRow("after the value")
        << QByteArray("{} {}") << 1 << 4 << QStringLiteral("more text after the JSON value");
    // The text has five characters, so the fault lies at column 6, just past its end.
    QTest::newRow("open string") << QByteArray("[\"abc") << 1 << 6
                                 << QStringLiteral("the text ends inside a string");
    QTest::newRow("tab in a string")
        << QByteArray("[\"a\tb\"]") << 1 << 4
        << QStringLiteral("a control character in a string (write it as \\n, \\t or \\u00XX)");
    // A bad escape is placed at its backslash, column 4 here.
    QTest::newRow("unknown escape")
        << QByteArray("[\"a\\x\"]") << 1 << 4 << QStringLiteral("an unknown escape in a string");
    // Unlike other escapes, this one is placed at the first character that is no hex digit: the
    // closing quote at column 7.
    QTest::newRow("short \\u") << QByteArray("[\"\\u12\"]") << 1 << 7
                               << QStringLiteral("expected four hex digits after \\u");
    QTest::newRow("lone surrogate")
        << QByteArray("[\"x\\ud800\"]") << 1 << 4
        << QStringLiteral("a \\u escape of half a character (a lone surrogate)");
    QTest::newRow("NUL") << QByteArray("[\"\\u0000\"]") << 1 << 3
                         << QStringLiteral("\\u0000 in a string: no name can hold it");
    QTest::newRow("not UTF-8") << QByteArray("[\"\xC3\xA9\xFF\"]") << 1 << 4
                               << QStringLiteral("bytes that are not UTF-8");
    // C0 AF would decode to 0x2F, a plain slash, in two bytes where one is enough.
    QTest::newRow("overlong UTF-8")
        << QByteArray("[\"\xC0\xAF\"]") << 1 << 3 << QStringLiteral("bytes that are not UTF-8");
    // ED A0 80 would decode to U+D800, half of a surrogate pair.
    QTest::newRow("UTF-8 surrogate")
        << QByteArray("[\"\xED\xA0\x80\"]") << 1 << 3 << QStringLiteral("bytes that are not UTF-8");
    // The hundredth bracket is still accepted; the one after it, at column 101, is refused.
    QTest::newRow("too deep") << QByteArray(101, '[') << 1 << 101
                              << QStringLiteral("lists and objects nested more than 100 deep");
    QTest::newRow("CR LF lines") << QByteArray("{\r\n\"a\":\r\n}") << 3 << 1
                                 << QStringLiteral("expected a value");
}

void TestJson::faults() {
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, message);
    try {
        (void)ParseJson(text.toStdString());
        // QFAIL records the failure and returns, so a text that is read without an exception can't
        // pass.
        QFAIL("read without a fault");
    } catch (const JsonSyntaxError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
        QCOMPARE(int(e.at().line), line);
        QCOMPARE(int(e.at().column), column);
    }
}

// No GUI application is created, so the test needs no display. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestJson)
#include "json_test.moc"
