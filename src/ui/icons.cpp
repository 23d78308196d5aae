#include "ui/icons.h"

#include <QGuiApplication>
#include <QPixmapCache>
#include <QSize>
#include <QString>

namespace embedora::icons {

namespace {

// The drawings live as SVG files in icons/, compiled in as resources; QIcon renders them through
// the SVG icon engine at whatever size and device pixel ratio a widget asks for.
QIcon svg(const char* name) {
    return QIcon(QStringLiteral(":/icons/") + QLatin1String(name) + QStringLiteral(".svg"));
}

// A fixed-size picture for a label, rendered for the screen's pixel ratio so it stays sharp.
// Rendered once: gradients may come out a shade apart from one rendering to the next, and the
// windows compare what they show with these.
QPixmap picture(const char* name, int size) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const QString key =
        QStringLiteral("embedora/%1@%2x%3").arg(QLatin1String(name)).arg(size).arg(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = svg(name).pixmap(QSize(size, size), ratio);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

} // namespace

QList<QIcon> IcoList() {
    QList<QIcon> list;
    for (int i = 0; i < 5; ++i)
        list << MarkIcon(i);
    return list;
}

QIcon MarkIcon(int index) {
    static const char* const names[] = {"mark-normal", "mark-missing", "mark-box", "mark-ticked",
                                        "mark-warning"};
    return svg(names[index >= 0 && index < 4 ? index : 4]);
}

QPixmap NoImagePicture() {
    return picture("no-image", 128);
}

QIcon ProgramIcon() {
    return svg("app");
}

QIcon ImportImage() {
    return svg("import-image");
}

QIcon ImportFolder() {
    return svg("import-folder");
}

QIcon Chevron() {
    return svg("chevron");
}

QIcon ExportCss() {
    return svg("export-css");
}

QIcon ExportHtml() {
    return svg("export-html");
}

QIcon CopyCode() {
    return svg("copy-code");
}

QIcon Quit() {
    return svg("quit");
}

QIcon ClearList() {
    return svg("clear-list");
}

QIcon ClearClipboard() {
    return svg("clear-clipboard");
}

QIcon RemoveEntry() {
    return svg("remove-entry");
}

QIcon SaveList() {
    return svg("save");
}

QIcon LoadList() {
    return svg("open-folder");
}

QIcon Rename() {
    return svg("rename");
}

QIcon AddCss() {
    return svg("add-css");
}

QIcon Base64File() {
    return svg("base64-file");
}

QIcon EncodeString() {
    return svg("encode-string");
}

QIcon Audio() {
    return svg("audio");
}

QIcon Video() {
    return svg("video");
}

QIcon Gradient() {
    return svg("gradient");
}

QIcon Help() {
    return svg("help");
}

QIcon WebLink() {
    return svg("web-link");
}

QIcon About() {
    return svg("about");
}

QIcon LifeBuoy() {
    return svg("life-buoy");
}

QIcon Ok() {
    return svg("ok");
}

QIcon Cancel() {
    return svg("cancel");
}

QIcon OpenFile() {
    return svg("open-folder");
}

QIcon SaveFile() {
    return svg("save");
}

QIcon MessageInformation() {
    return svg("message-information");
}

QIcon MessageWarning() {
    return svg("message-warning");
}

QIcon MessageError() {
    return svg("message-error");
}

QPixmap LockedDocumentPicture() {
    return picture("locked-document", 64);
}

QPixmap BrowserBanner() {
    return picture("browser-banner", 125);
}

} // namespace embedora::icons
