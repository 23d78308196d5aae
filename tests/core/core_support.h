#pragma once

#include "core/sheet/generation_progress.h"

#include <QByteArray>
#include <QString>
#include <QTest>

#include <string>
#include <vector>

namespace QTest {
template <> inline char* toString(const std::string& text) {
    return QTest::toString(QString::fromStdString(text));
}
template <> inline char* toString(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines)
        list << QString::fromStdString(line);
    return QTest::toString(list.join(QStringLiteral(" | ")));
}
} // namespace QTest

namespace embedora::test {

inline std::string fixture(const std::string& name) {
    return std::string(EMBEDORA_FIXTURES) + "/core/" + name;
}

inline std::string toStd(const QString& text) {
    return text.toStdString();
}

// Records the calls of an operation's progress observer as "Begin(n)", "Step", "End".
class RecordingProgress : public GenerationProgress {
public:
    void Begin(int total) override { calls.push_back("Begin(" + std::to_string(total) + ")"); }
    void Step() override { calls.push_back("Step"); }
    void End() override { calls.push_back("End"); }
    std::vector<std::string> calls;
};

} // namespace embedora::test

#include "codecs/fileio.h"
#include "core/sheet/conversion_list.h"
#include "core/sheet/stylesheet.h"

#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace embedora::test {

// The fixture set of the golden files: every kind of picture and every awkward name, two
// entries with one class ID, and a Missing entry.
inline ConversionList goldenList() {
    ConversionList list;
    for (const char* name : {"logo.png", "alpha.png", "photo.jpg", "anim.gif", "icon.ico",
                             "pic.bmp", "scan.tif", "1 photo.jpg", "+plus.png", "a&b.png",
                             "\xC3\x85lesund.png", "a.b.png", "a_b.png", "SHOUT.PNG", "gone.png"})
        list.Append(fixture(name));
    list.SetMark(list.Count() - 1, EntryMark::Missing);
    return list;
}

// A line as a failure message shows it: control characters escaped, and a long line cut to the
// part around `column` so that a data URI does not bury the difference.
inline std::string showLine(std::string_view line, std::size_t column) {
    constexpr std::size_t kContext = 60;
    const std::size_t from = column > kContext ? column - kContext : 0;
    const std::size_t to = std::min(line.size(), column + kContext);
    std::string shown = from > 0 ? "..." : "";
    for (const char c : line.substr(from, to - from)) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (const auto byte = static_cast<unsigned char>(c); byte < 0x20)
            shown +=
                std::string("\\x") + "0123456789abcdef"[byte >> 4] + "0123456789abcdef"[byte & 0xF];
        else
            shown += c;
    }
    if (to < line.size())
        shown += "...";
    return shown;
}

// Empty when the texts are equal; otherwise where they first differ, as line and column (from
// 1), with the line of both sides.
inline std::string firstDifference(std::string_view expected, std::string_view actual) {
    std::size_t line = 1;
    std::size_t start = 0; // of the current line, the same offset in both texts
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        if (expected[at] == '\n') {
            ++line;
            start = at + 1;
        }
        ++at;
    }
    if (at == expected.size() && at == actual.size())
        return {};
    const auto lineOf = [start](std::string_view text) {
        if (start >= text.size())
            return std::string("(end of text)");
        const std::size_t end = text.find('\n', start);
        return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
    };
    const std::size_t column = at - start;
    const std::string expectedLine = lineOf(expected);
    const std::string actualLine = lineOf(actual);
    return "first difference at line " + std::to_string(line) + ", column " +
           std::to_string(column + 1) + "\n   expected: " + showLine(expectedLine, column) +
           "\n   actual:   " + showLine(actualLine, column);
}

// Compares bytes with a checked-in golden file; EMBEDORA_UPDATE_GOLDEN=1 rewrites it instead.
// Golden files name the default web domain, whatever this build was configured with. Empty when
// they match; otherwise the golden file's name and where the texts first differ.
inline std::string goldenMismatch(std::string actual, const std::string& name) {
    const std::string banner = StyleSheetBanner();
    if (const std::size_t at = actual.find(banner); at != std::string::npos)
        actual.replace(at, banner.size(), "/*Powered by Embedora @embedora.example*/");
    const std::string path = fixture("expected/" + name);
    if (std::getenv("EMBEDORA_UPDATE_GOLDEN")) {
        WriteWholeFile(path, actual);
        return {};
    }
    if (!FileExists(path))
        return name + ": no golden file at " + path + " (EMBEDORA_UPDATE_GOLDEN=1 writes it)";
    const std::string difference = firstDifference(ReadWholeFile(path), actual);
    return difference.empty() ? difference : name + ": " + difference;
}

} // namespace embedora::test

// Fails the test with the first differing line of both sides when `actual` is not the golden file.
#define EMBEDORA_VERIFY_GOLDEN(actual, name)                                                       \
    do {                                                                                           \
        const std::string goldenMismatch_ = embedora::test::goldenMismatch((actual), (name));      \
        QVERIFY2(goldenMismatch_.empty(), goldenMismatch_.c_str());                                \
    } while (false)
