// The config file's JSON reader on any bytes: never a crash; a text it refuses is refused at a
// place inside the text; a text it reads, Qt's own JSON reader reads too, as the same kind.
#include "fuzz_check.h"

#include "cli/json.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace embedora::cli;

namespace {

// The number of characters on each line, as the reader counts them.
bool InsideText(std::string_view text, TextPosition at) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::size_t line = 1;
    std::size_t columns = 1;
    for (const char c : text) {
        if (line == at.line && c == '\n')
            break;
        if (c == '\n') {
            ++line;
            continue;
        }
        if (line == at.line && (static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++columns;
    }
    return at.line == line && at.column >= 1 && at.column <= columns;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const JsonValue value = ParseJson(text);
        std::string_view plain = text;
        if (plain.starts_with("\xEF\xBB\xBF"))
            plain.remove_prefix(3);
        // Qt reads only an object or a list as a document.
        if (value.kind == JsonValue::Kind::Object || value.kind == JsonValue::Kind::Array) {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(
                QByteArray(plain.data(), static_cast<qsizetype>(plain.size())), &error);
            FUZZ_CHECK(error.error == QJsonParseError::NoError);
            FUZZ_CHECK(document.isObject() == (value.kind == JsonValue::Kind::Object));
        }
    } catch (const JsonSyntaxError& e) {
        FUZZ_CHECK(InsideText(text, e.at()));
    }
    return 0;
}
