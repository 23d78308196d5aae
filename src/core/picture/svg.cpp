// SVG pictures, read and rendered by Qt SVG.
#include "core/picture/svg.h"

#include "codecs/error.h"
#include "core/picture/internal/picture_buffer.h"
#include "core/picture/picture_format.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <optional>

namespace embedora {

namespace {

// Beyond this a side is no size a style sheet can use, and the arithmetic stays in an int.
constexpr double kLargestSide = 1'000'000;

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    FailPictureRead(path, reason);
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A number at the start of text, which moves past it.
std::optional<double> number(std::string_view& text) {
    // from_chars takes no leading "+", which SVG allows.
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                              std::chars_format::general);
    if (error != std::errc() || !std::isfinite(value))
        return std::nullopt;
    text.remove_prefix(std::size_t(end - text.data()));
    return value;
}

// An absolute length in CSS pixels (96 an inch); nothing for relative units (%, em, ex), for
// zero or negative lengths and for anything that isn't a length.
std::optional<double> absoluteLength(const QString& attribute) {
    const std::string text = attribute.toStdString();
    std::string_view rest = trimmed(text);
    const std::optional<double> value = number(rest);
    if (!value || *value <= 0)
        return std::nullopt;
    struct Unit {
        std::string_view name;
        double pixels;
    };
    static constexpr Unit kUnits[] = {{"", 1},           {"px", 1},         {"in", 96},
                                      {"cm", 96 / 2.54}, {"mm", 96 / 25.4}, {"Q", 96 / 101.6},
                                      {"pt", 96.0 / 72}, {"pc", 16}};
    for (const Unit& unit : kUnits)
        if (rest == unit.name)
            return *value * unit.pixels;
    return std::nullopt;
}

struct ViewBox {
    double width = 0;
    double height = 0;
};

// "min-x min-y width height", separated by blanks and/or a comma; width and height above 0.
std::optional<ViewBox> viewBox(const QString& attribute) {
    const std::string text = attribute.toStdString();
    std::string_view rest = text;
    double values[4] = {};
    for (int i = 0; i < 4; ++i) {
        rest = trimmed(rest);
        if (i > 0 && !rest.empty() && rest.front() == ',')
            rest = trimmed(rest.substr(1));
        const std::optional<double> value = number(rest);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    if (!trimmed(rest).empty() || values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return ViewBox{values[2], values[3]};
}

int side(double pixels, const std::string& path) {
    if (pixels > kLargestSide)
        fail(path, "its size is too large");
    // A visible side stays at least a pixel.
    return std::max(1, int(std::lround(pixels)));
}

struct Parsed {
    std::optional<double> width;
    std::optional<double> height;
    std::optional<ViewBox> box;
};

// The root's sizing attributes; the whole document is read, so an error anywhere fails.
Parsed parse(const QByteArray& data, const std::string& path) {
    QXmlStreamReader xml(data);
    Parsed parsed;
    bool root = true;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || !root)
            continue;
        root = false;
        if (xml.name() != QStringLiteral("svg"))
            fail(path, "it is no SVG document");
        const QXmlStreamAttributes attributes = xml.attributes();
        parsed.width = absoluteLength(attributes.value(QStringLiteral("width")).toString());
        parsed.height = absoluteLength(attributes.value(QStringLiteral("height")).toString());
        parsed.box = viewBox(attributes.value(QStringLiteral("viewBox")).toString());
    }
    if (xml.hasError())
        fail(path, "it is no well-formed SVG document (line " + std::to_string(xml.lineNumber()) +
                       ": " + xml.errorString().toStdString() + ")");
    if (root)
        fail(path, "it is no SVG document");
    return parsed;
}

void requireGuiApplication(const std::string& path) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        fail(path, "SVG pictures need a graphical application object");
}

SvgSize sizeOf(const Parsed& parsed, const QSvgRenderer& renderer, const std::string& path) {
    std::optional<double> width = parsed.width;
    std::optional<double> height = parsed.height;
    if (parsed.box) {
        const double aspect = parsed.box->width / parsed.box->height;
        if (width && !height)
            height = *width / aspect;
        else if (height && !width)
            width = *height * aspect;
        else if (!width && !height) {
            width = parsed.box->width;
            height = parsed.box->height;
        }
    }
    SvgSize result;
    const QSize fallback = renderer.defaultSize();
    if (!width) {
        width = std::max(0, fallback.width());
        result.fromRenderer = true;
    }
    if (!height) {
        height = std::max(0, fallback.height());
        result.fromRenderer = true;
    }
    result.size = {side(*width, path), side(*height, path)};
    return result;
}

QImage render(QSvgRenderer& renderer, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw std::bad_alloc(); // told by the picture loader, naming the file
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

// All the data: pictures of one document together may decode to this many pixels: as much as
// the picture loader lets one picture take.
constexpr long long kEmbeddedPixels = 1LL << 26;

bool isElement(QStringView name, QLatin1StringView wanted) {
    return name.compare(wanted, Qt::CaseInsensitive) == 0;
}

// What Qt SVG makes of a data: reference (it looks for the last "base64,", as here); nothing
// for a picture it could not draw or that is an SVG itself, whose own references would be
// followed by the toolkit's SVG reader, out of our reach.
std::optional<long long> embeddedPixels(QStringView reference) {
    const qsizetype base64 = reference.lastIndexOf(QLatin1StringView("base64,"));
    if (base64 < 0)
        return std::nullopt;
    QByteArray data = QByteArray::fromBase64(reference.mid(base64 + 7).toLatin1());
    PictureBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    if (format.isEmpty() || format.startsWith("svg"))
        return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    return static_cast<long long>(size.width()) * size.height();
}

// Whether a reference of this element survives: a browser draws an SVG used as a picture
// without loading anything outside it, so only data: pictures and references inside the
// document (#name) stay. Qt SVG opens any other name of an <image> as a file.
bool keptReference(QStringView element, QStringView reference) {
    if (reference.startsWith(QLatin1StringView("data:")))
        return isElement(element, QLatin1StringView("image"));
    return reference.startsWith(u'#') && !isElement(element, QLatin1StringView("image"));
}

// Whether an element stays in the document Qt SVG sees: one that refers to anything outside the
// document is left out whole, as a browser leaves out what it won't load; a data: picture counts
// its pixels against the budget.
bool kept(const QXmlStreamReader& xml, long long& pixels, const std::string& path) {
    const QStringView element = xml.name();
    if (!isElement(element, QLatin1StringView("image")) &&
        !isElement(element, QLatin1StringView("use")) &&
        !isElement(element, QLatin1StringView("feImage")))
        return true;
    for (const QXmlStreamAttribute& attribute : xml.attributes()) {
        if (!isElement(attribute.name(), QLatin1StringView("href")))
            continue;
        if (!keptReference(element, attribute.value()))
            return false;
        if (attribute.value().startsWith(QLatin1StringView("data:"))) {
            const std::optional<long long> more = embeddedPixels(attribute.value());
            if (!more)
                return false;
            pixels += *more;
            if (pixels > kEmbeddedPixels)
                fail(path, "the pictures in it have more than " + std::to_string(kEmbeddedPixels) +
                               " pixels in all");
        }
    }
    return true;
}

// The document as Qt SVG may see it: without processing instructions (a style sheet one names
// would be read whole), DTD, comments and elements that refer to anything outside the document,
// and with the data: pictures it draws held to a budget. The text embedded is the author's,
// unchanged: only the renderer is given this copy.
QByteArray sandboxed(const QByteArray& data, const std::string& path) {
    QXmlStreamReader xml(data);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    long long pixels = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (!kept(xml, pixels, path)) {
                xml.skipCurrentElement();
                break;
            }
            writer.writeStartElement(xml.qualifiedName().toString());
            for (const QXmlStreamNamespaceDeclaration& declaration : xml.namespaceDeclarations())
                writer.writeAttribute(declaration.prefix().isEmpty()
                                          ? QStringLiteral("xmlns")
                                          : QStringLiteral("xmlns:") + declaration.prefix(),
                                      declaration.namespaceUri().toString());
            for (const QXmlStreamAttribute& attribute : xml.attributes())
                writer.writeAttribute(attribute.qualifiedName().toString(),
                                      attribute.value().toString());
            break;
        case QXmlStreamReader::EndElement:
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (xml.isCDATA())
                writer.writeCDATA(xml.text().toString());
            else
                writer.writeCharacters(xml.text().toString());
            break;
        default: // processing instructions, DTD, comments, entity references
            break;
        }
    }
    // parse() has read the same bytes without an error.
    return out;
}

// The document parsed twice: for the root's attributes, and by the renderer.
struct Loaded {
    SvgSize size;
    std::unique_ptr<QSvgRenderer> renderer;
};

Loaded load(std::string_view bytes, const std::string& path) {
    requireGuiApplication(path);
    const QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    const Parsed parsed = parse(data, path);
    Loaded loaded;
    loaded.renderer = std::make_unique<QSvgRenderer>(sandboxed(data, path));
    if (!loaded.renderer->isValid())
        fail(path, "Qt SVG can't read this SVG document");
    loaded.size = sizeOf(parsed, *loaded.renderer, path);
    return loaded;
}

} // namespace

SvgSize CheckSvg(std::string_view bytes, const std::string& path) {
    Loaded loaded = load(bytes, path);
    // Small: the point is that drawing it works, not the pixels.
    const QSize full(std::max(loaded.size.size.width, 1), std::max(loaded.size.size.height, 1));
    (void)render(
        *loaded.renderer,
        full.scaled(QSize(64, 64), Qt::KeepAspectRatio).expandedTo(QSize(1, 1)).boundedTo(full));
    return loaded.size;
}

QImage RenderSvg(std::string_view bytes, const std::string& path) {
    Loaded loaded = load(bytes, path);
    QSize size(std::max(loaded.size.size.width, 1), std::max(loaded.size.size.height, 1));
    // A side may be a million pixels; what is shown needs no more than a large screen.
    constexpr int kShown = 4096;
    if (size.width() > kShown || size.height() > kShown)
        size = size.scaled(kShown, kShown, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return render(*loaded.renderer, size);
}

std::string SvgDefaultSizeWarning(const std::string& path, PictureSize size) {
    return "\"" + path + "\" gives no width and height nor a viewBox: taken as " +
           std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels";
}

} // namespace embedora
