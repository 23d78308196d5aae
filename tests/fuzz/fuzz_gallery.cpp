// The gallery page for any file names is well-formed XML, and each entry's div class and
// heading read back as its class ID. XML can't carry control characters, U+FFFE and U+FFFF, and a
// tab would split the class; the page shows them, and bytes that are not UTF-8, as U+FFFD.
#include "fuzz_check.h"

#include "core/sheet/class_id.h"
#include "core/sheet/conversion_list.h"
#include "core/sheet/gallery.h"
#include "core/sheet/text_lines.h"

#include <QString>
#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace embedora;

namespace {

bool IsUtf8(std::string_view text) {
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// The class ID as the page carries it.
QString ShownId(const std::string& id) {
    QString shown = QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
    for (QChar& c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() >= 0xFFFE)
            c = QChar(0xFFFD);
    return shown;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Several names separated by NUL bytes. A name on disk need not be UTF-8: the page must stay
    // well-formed all the same, but only UTF-8 names are compared.
    ConversionList list;
    std::size_t start = 0;
    while (list.Count() < 8) {
        const std::size_t end = input.find('\0', start);
        list.Append(std::string(input.substr(start, end - start)));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // Missing entries get a block but no style rule, so no file is read.
    for (int i = 0; i < list.Count(); ++i)
        list.SetMark(i, EntryMark::Missing);

    std::string page;
    for (const std::string& line : BuildGalleryPage(list, StyleSheetOptions{})) {
        page += line;
        page += "\r\n";
    }

    QXmlStreamReader reader(QByteArray(page.data(), static_cast<qsizetype>(page.size())));
    std::vector<QString> classes;
    std::vector<QString> headings;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.name() == QLatin1String("div")) {
            classes.push_back(reader.attributes().value(QLatin1String("class")).toString());
        } else if (reader.name() == QLatin1String("h2")) {
            headings.push_back(reader.readElementText());
        }
    }
    if (reader.hasError())
        std::fprintf(stderr, "%s\n", qPrintable(reader.errorString()));
    FUZZ_CHECK(!reader.hasError());
    FUZZ_CHECK(classes.size() == static_cast<std::size_t>(list.Count()));
    FUZZ_CHECK(headings.size() == static_cast<std::size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
        if (!IsUtf8(list.EntryAt(i).Path))
            continue;
        const auto at = static_cast<std::size_t>(i);
        const QString shown = ShownId(DeriveClassId(list.EntryAt(i).Path));
        FUZZ_CHECK(classes[at] == shown);
        FUZZ_CHECK(headings[at] == QStringLiteral("CSS Class ID:") + shown);
    }
    return 0;
}
