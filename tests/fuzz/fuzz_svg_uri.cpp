// The text of an SVG data URI for any bytes: its length is the one told beforehand, pieces of any
// size join to the whole, it holds nothing a CSS string, a URI or the gallery page's XML can't,
// and a document an XML reader reads well reads back from it as the same XML.
#include "fuzz_check.h"

#include "core/sheet/internal/data_uri.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace embedora;

namespace {

// The document as an XML reader sees it, one entry a token, blank text left out where no element
// draws it; empty when the reader finds an error.
QStringList XmlTokens(const QByteArray& document) {
    QXmlStreamReader xml(document);
    QStringList tokens;
    int drawing = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType type = xml.readNext();
        QString token = xml.tokenString() + QLatin1Char(' ');
        switch (type) {
        case QXmlStreamReader::StartElement:
            if (drawing > 0 || xml.name() == QLatin1String("text") ||
                xml.name() == QLatin1String("foreignObject"))
                ++drawing;
            token += xml.qualifiedName();
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                token += QLatin1Char(' ');
                token += attribute.qualifiedName();
                token += QLatin1Char('=');
                token += attribute.value();
            }
            break;
        case QXmlStreamReader::EndElement:
            drawing -= drawing > 0 ? 1 : 0;
            token += xml.qualifiedName();
            break;
        case QXmlStreamReader::Characters:
            if (xml.isWhitespace() && drawing == 0)
                continue;
            token += xml.text();
            break;
        case QXmlStreamReader::ProcessingInstruction:
            token += xml.processingInstructionTarget();
            token += QLatin1Char(' ');
            token += xml.processingInstructionData();
            break;
        case QXmlStreamReader::DTD:
            token += xml.text().trimmed();
            break;
        case QXmlStreamReader::StartDocument:
            // A declaration saying only what a reader assumes may be left out.
            break;
        default:
            token += xml.text();
        }
        tokens << token;
    }
    return xml.hasError() ? QStringList() : tokens;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    const std::string uri = BuildSvgDataUri(document);
    FUZZ_CHECK(uri.compare(0, kSvgDataUriPrefix.size(), kSvgDataUriPrefix) == 0);
    const std::string_view text = std::string_view(uri).substr(kSvgDataUriPrefix.size());
    FUZZ_CHECK(SvgUriTextSize(document) == text.size());

    const std::size_t room = size > 0 ? data[0] % 16 : 0;
    std::string pieces;
    for (SvgUriText writer(document); !writer.done();)
        writer.append(pieces, room);
    FUZZ_CHECK(pieces == text);

    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        FUZZ_CHECK(c >= 0x20 && c < 0x7F && c != '"' && c != '#' && c != '&' && c != '<' &&
                   c != '\\');
        if (c == '%')
            FUZZ_CHECK(i + 2 < text.size() &&
                       std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(text[i + 2])));
    }
    FUZZ_CHECK(text.find("]]>") == std::string_view::npos);
    FUZZ_CHECK(text.empty() || text.back() != ' ');

    const QByteArray original(document.data(), static_cast<qsizetype>(document.size()));
    const QByteArray decoded = QByteArray::fromPercentEncoding(
        QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    FUZZ_CHECK(decoded.size() <= original.size());
    const QStringList tokens = XmlTokens(original);
    if (!tokens.isEmpty())
        FUZZ_CHECK(XmlTokens(decoded) == tokens);
    return 0;
}
