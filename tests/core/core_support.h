#pragma once

#include "generation_progress.h"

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

#include "conversion_list.h"
#include "fileio.h"
#include "stylesheet.h"

#include <QFile>
#include <cstdlib>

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

// Compares bytes with a checked-in golden file; EMBEDORA_UPDATE_GOLDEN=1 rewrites it instead.
// Golden files name the default web domain, whatever this build was configured with.
inline bool matchesGolden(std::string actual, const std::string& name) {
    const std::string banner = StyleSheetBanner();
    if (const std::size_t at = actual.find(banner); at != std::string::npos)
        actual.replace(at, banner.size(), "/*Powered by Embedora @embedora.example*/");
    const std::string path = fixture("expected/" + name);
    if (std::getenv("EMBEDORA_UPDATE_GOLDEN")) {
        WriteFileAtomically(path, actual);
        return true;
    }
    return FileExists(path) && ReadWholeFile(path) == actual;
}

} // namespace embedora::test
