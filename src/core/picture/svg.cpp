// SVG pictures, read and rendered by Qt SVG.
#include "core/picture/svg.h"

#include "codecs/error.h"

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace embedora {

namespace {

// Beyond this a side is no size a style sheet can use, and the arithmetic stays in an int.
constexpr double kLargestSide = 1'000'000;

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    throw Error("Unable to read picture \"" + path + "\": " + reason);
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
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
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
    loaded.renderer = std::make_unique<QSvgRenderer>(data);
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

void PrepareSvgRendering() {
    if (QCoreApplication::instance())
        return;
    static int argc = 3;
    static char name[] = "embedora";
    static char option[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    // The platform's start-up talks about the session it finds ("XDG_RUNTIME_DIR not set"),
    // which is none of a command-line user's business.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Without a session Qt makes itself a runtime folder in the temporary folder; a command
    // leaves nothing behind, so one it made is removed again (it stays empty).
    std::string runtime;
    if (!std::getenv("XDG_RUNTIME_DIR"))
        if (const passwd* user = ::getpwuid(::getuid()))
            runtime = QDir::tempPath().toStdString() + "/runtime-" + user->pw_name;
    struct stat before {};
    const bool existed = runtime.empty() || ::lstat(runtime.c_str(), &before) == 0;
    // Never destroyed: worker threads may still render while the process ends.
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
    if (!existed)
        ::rmdir(runtime.c_str());
    qInstallMessageHandler(previous);
}

} // namespace embedora
