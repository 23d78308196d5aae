#include "icons.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <functional>

namespace embedora::icons {

namespace {

using Draw = std::function<void(QPainter&)>;

const QColor kBlue(0x2f, 0x7f, 0xd6);
const QColor kDarkBlue(0x1c, 0x4f, 0x8f);
const QColor kGreen(0x3a, 0xa3, 0x4a);
const QColor kRed(0xd9, 0x44, 0x3a);
const QColor kOrange(0xf0, 0x9a, 0x20);
const QColor kYellow(0xf6, 0xc3, 0x3b);
const QColor kGrey(0x7a, 0x80, 0x8a);
const QColor kLightGrey(0xe6, 0xe9, 0xee);

// Draws on a 24 x 24 grid, scaled to the pixmap size.
QPixmap render(int size, const Draw& draw, qreal grid = 24.0) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(size / grid, size / grid);
    draw(p);
    return pixmap;
}

QIcon makeIcon(const Draw& draw) {
    QIcon icon;
    for (int size : {16, 20, 24, 32, 48})
        icon.addPixmap(render(size, draw));
    return icon;
}

QFont boldFont(qreal pixelSize) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    return font;
}

// Text on the 24-grid: pixel fonts must be whole, so the text is drawn in a scaled frame.
void drawText(QPainter& p, const QRectF& box, const QString& text, qreal size, const QColor& color,
              int flags = Qt::AlignCenter) {
    p.save();
    const qreal k = 8.0;
    p.scale(1.0 / k, 1.0 / k);
    p.setFont(boldFont(size * k));
    p.setPen(color);
    p.drawText(QRectF(box.topLeft() * k, box.size() * k), flags, text);
    p.restore();
}

void badge(QPainter& p, const QColor& color, bool plus, bool cross = false) {
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(color);
    p.drawEllipse(QPointF(18, 18), 5.2, 5.2);
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
    if (cross) {
        p.drawLine(QPointF(16, 16), QPointF(20, 20));
        p.drawLine(QPointF(20, 16), QPointF(16, 20));
        return;
    }
    p.drawLine(QPointF(15.2, 18), QPointF(20.8, 18));
    if (plus)
        p.drawLine(QPointF(18, 15.2), QPointF(18, 20.8));
}

void page(QPainter& p, const QColor& border = kGrey) {
    QPainterPath path;
    path.moveTo(4, 2);
    path.lineTo(14, 2);
    path.lineTo(20, 8);
    path.lineTo(20, 22);
    path.lineTo(4, 22);
    path.closeSubpath();
    QLinearGradient fill(0, 2, 0, 22);
    fill.setColorAt(0, Qt::white);
    fill.setColorAt(1, kLightGrey);
    p.setPen(QPen(border, 1.0));
    p.setBrush(fill);
    p.drawPath(path);
    QPainterPath fold;
    fold.moveTo(14, 2);
    fold.lineTo(14, 8);
    fold.lineTo(20, 8);
    p.setBrush(kLightGrey.darker(110));
    p.drawPath(fold);
}

void pictureCard(QPainter& p, const QRectF& r) {
    p.setPen(QPen(kDarkBlue, 1.0));
    QLinearGradient sky(r.topLeft(), r.bottomLeft());
    sky.setColorAt(0, QColor(0xbf, 0xe0, 0xff));
    sky.setColorAt(1, Qt::white);
    p.setBrush(sky);
    p.drawRoundedRect(r, 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kYellow);
    p.drawEllipse(QPointF(r.left() + r.width() * 0.7, r.top() + r.height() * 0.3), r.width() * 0.11,
                  r.width() * 0.11);
    QPainterPath hills;
    hills.moveTo(r.left() + 0.5, r.bottom() - 0.5);
    hills.lineTo(r.left() + r.width() * 0.35, r.top() + r.height() * 0.42);
    hills.lineTo(r.left() + r.width() * 0.58, r.top() + r.height() * 0.7);
    hills.lineTo(r.left() + r.width() * 0.75, r.top() + r.height() * 0.55);
    hills.lineTo(r.right() - 0.5, r.bottom() - 0.5);
    hills.closeSubpath();
    p.setBrush(kGreen);
    p.drawPath(hills);
}

void folder(QPainter& p, bool open) {
    QPainterPath back;
    back.moveTo(2, 5);
    back.lineTo(9, 5);
    back.lineTo(11, 7);
    back.lineTo(21, 7);
    back.lineTo(21, 20);
    back.lineTo(2, 20);
    back.closeSubpath();
    p.setPen(QPen(QColor(0xb0, 0x7a, 0x10), 1.0));
    p.setBrush(QColor(0xe8, 0xa8, 0x2c));
    p.drawPath(back);
    QLinearGradient front(0, 9, 0, 20);
    front.setColorAt(0, QColor(0xff, 0xd8, 0x70));
    front.setColorAt(1, QColor(0xf2, 0xb1, 0x3a));
    p.setBrush(front);
    if (open) {
        QPainterPath flap;
        flap.moveTo(5, 10);
        flap.lineTo(23, 10);
        flap.lineTo(20, 20);
        flap.lineTo(2, 20);
        flap.closeSubpath();
        p.drawPath(flap);
    } else {
        p.drawRoundedRect(QRectF(2, 9, 19, 11), 1, 1);
    }
}

void listLines(QPainter& p) {
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        p.setBrush(kBlue);
        p.drawRect(QRectF(2, 3 + i * 4.5, 3, 3));
        p.setBrush(kGrey);
        p.drawRect(QRectF(7, 3.5 + i * 4.5, 12 - (i % 2) * 3, 2));
    }
}

void clipboard(QPainter& p) {
    p.setPen(QPen(QColor(0x7a, 0x52, 0x2a), 1.0));
    p.setBrush(QColor(0xb9, 0x81, 0x4a));
    p.drawRoundedRect(QRectF(3.5, 3.5, 16, 19), 2, 2);
    p.setPen(QPen(kGrey, 0.8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5.5, 6.5, 12, 14));
    p.setPen(QPen(QColor(0x60, 0x66, 0x70), 1.0));
    p.setBrush(QColor(0xc8, 0xcc, 0xd2));
    p.drawRoundedRect(QRectF(8, 2, 7, 4), 1, 1);
}

void drawTick(QPainter& p, const QColor& color, qreal width) {
    QPainterPath tick;
    tick.moveTo(3.5, 8.5);
    tick.lineTo(6.8, 12);
    tick.lineTo(12.8, 4);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

void drawMark(QPainter& p, int index) {
    switch (index) {
    case 0:
        drawTick(p, kGreen, 2.6);
        break;
    case 1:
        p.setPen(QPen(kRed, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case 2:
    case 3:
        p.setPen(QPen(kGrey, 1.2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 1.5, 1.5);
        if (index == 3)
            drawTick(p, kDarkBlue, 2.0);
        break;
    default: {
        QPainterPath triangle;
        triangle.moveTo(8, 1.5);
        triangle.lineTo(15, 14.5);
        triangle.lineTo(1, 14.5);
        triangle.closeSubpath();
        p.setPen(QPen(QColor(0xc0, 0x6a, 0x00), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(kOrange);
        p.drawPath(triangle);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 5.5), QPointF(8, 9.8));
        p.drawPoint(QPointF(8, 12.4));
        break;
    }
    }
}

} // namespace

QList<QPixmap> IcoList() {
    QList<QPixmap> list;
    for (int i = 0; i < 5; ++i)
        list << MarkIcon(i);
    return list;
}

QPixmap MarkIcon(int index) {
    return render(
        16, [index](QPainter& p) { drawMark(p, index); }, 16.0);
}

QPixmap NoImagePicture() {
    return render(
        128,
        [](QPainter& p) {
            // camera body
            QLinearGradient body(0, 30, 0, 92);
            body.setColorAt(0, QColor(0x9a, 0xa1, 0xab));
            body.setColorAt(1, QColor(0x5c, 0x63, 0x6d));
            p.setPen(QPen(QColor(0x45, 0x4a, 0x52), 2));
            p.setBrush(QColor(0x6e, 0x75, 0x80));
            p.drawRoundedRect(QRectF(44, 22, 40, 14), 4, 4);
            p.setBrush(body);
            p.drawRoundedRect(QRectF(16, 30, 96, 62), 10, 10);
            p.setBrush(QColor(0xf4, 0xf4, 0xf4));
            p.drawRoundedRect(QRectF(24, 37, 14, 8), 2, 2);
            // lens
            QRadialGradient glass(QPointF(58, 56), 26);
            glass.setColorAt(0, QColor(0x6f, 0xa8, 0xe8));
            glass.setColorAt(1, QColor(0x12, 0x2a, 0x4a));
            p.setBrush(QColor(0x3a, 0x3f, 0x47));
            p.drawEllipse(QPointF(64, 61), 24, 24);
            p.setBrush(glass);
            p.drawEllipse(QPointF(64, 61), 16, 16);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 150));
            p.drawEllipse(QPointF(58, 55), 5, 5);
            // the words
            drawText(p, QRectF(0, 96, 128, 28), QStringLiteral("No Image!"), 17,
                     QColor(0x5c, 0x63, 0x6d));
        },
        128.0);
}

QImage ProgramIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    // tile
    QLinearGradient tile(0, 2, 0, 62);
    tile.setColorAt(0, QColor(0x3d, 0x9b, 0xf0));
    tile.setColorAt(1, QColor(0x16, 0x4f, 0x9c));
    p.setPen(QPen(QColor(0x10, 0x3c, 0x78), 1.5));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2.75, 2.75, 58.5, 58.5), 12, 12);
    // picture card
    pictureCard(p, QRectF(17, 17, 30, 26));
    // braces left and right of the picture: an image inside a style sheet
    p.setPen(QPen(QColor(0xff, 0xb3, 0x2e), 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    for (int side : {-1, 1}) {
        const qreal stem = 32 + side * 20.0;
        const qreal end = stem - side * 4.0;
        const qreal tip = stem + side * 4.0;
        QPainterPath brace;
        brace.moveTo(end, 13);
        brace.quadTo(stem, 13, stem, 18);
        brace.lineTo(stem, 26);
        brace.quadTo(stem, 30, tip, 30);
        brace.quadTo(stem, 30, stem, 34);
        brace.lineTo(stem, 42);
        brace.quadTo(stem, 47, end, 47);
        p.drawPath(brace);
    }
    // data stripe
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 210));
    for (int i = 0; i < 5; ++i)
        p.drawRoundedRect(QRectF(17 + i * 6.4, 49, 4.4, 4), 1, 1);
    return image;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
    return icon;
}

QIcon ImportImage() {
    return makeIcon([](QPainter& p) {
        pictureCard(p, QRectF(1.5, 3.5, 17, 14));
        badge(p, kGreen, true);
    });
}

QIcon ImportFolder() {
    return makeIcon([](QPainter& p) {
        folder(p, false);
        badge(p, kGreen, true);
    });
}

QIcon Chevron() {
    return makeIcon([](QPainter& p) {
        p.setPen(QPen(QColor(0x6f, 0x8f, 0xb8), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (int i = 0; i < 2; ++i) {
            const qreal x = 6 + i * 6;
            p.drawPolyline(QList<QPointF>{{x, 6}, {x + 6, 12}, {x, 18}});
        }
    });
}

QIcon ExportCss() {
    return makeIcon([](QPainter& p) {
        page(p);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(1, 11, 17, 9), 1.5, 1.5);
        drawText(p, QRectF(1, 11, 17, 9), QStringLiteral("CSS"), 6.4, Qt::white);
    });
}

QIcon ExportHtml() {
    return makeIcon([](QPainter& p) {
        page(p);
        p.setPen(Qt::NoPen);
        p.setBrush(kOrange);
        p.drawRoundedRect(QRectF(1, 11, 17, 9), 1.5, 1.5);
        p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QList<QPointF>{{6, 13}, {3.5, 15.5}, {6, 18}});
        p.drawPolyline(QList<QPointF>{{13, 13}, {15.5, 15.5}, {13, 18}});
        p.drawLine(QPointF(10.5, 12.8), QPointF(8.5, 18.2));
    });
}

QIcon CopyCode() {
    return makeIcon([](QPainter& p) {
        clipboard(p);
        p.setPen(QPen(kBlue, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QList<QPointF>{{10, 10}, {7.5, 13.5}, {10, 17}});
        p.drawPolyline(QList<QPointF>{{13, 10}, {15.5, 13.5}, {13, 17}});
    });
}

QIcon Quit() {
    return makeIcon([](QPainter& p) {
        QRadialGradient disc(QPointF(10, 8), 14);
        disc.setColorAt(0, QColor(0xf2, 0x6b, 0x60));
        disc.setColorAt(1, QColor(0xb3, 0x26, 0x1e));
        p.setPen(QPen(QColor(0x8a, 0x1c, 0x16), 1.0));
        p.setBrush(disc);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(7, 7.5, 10, 10), 120 * 16, -240 * 16);
        p.drawLine(QPointF(12, 5.5), QPointF(12, 11.5));
    });
}

QIcon ClearList() {
    return makeIcon([](QPainter& p) {
        listLines(p);
        badge(p, kRed, false, true);
    });
}

QIcon ClearClipboard() {
    return makeIcon([](QPainter& p) {
        clipboard(p);
        badge(p, kRed, false, true);
    });
}

QIcon RemoveEntry() {
    return makeIcon([](QPainter& p) {
        listLines(p);
        badge(p, kRed, false);
    });
}

QIcon SaveList() {
    return makeIcon([](QPainter& p) {
        p.setPen(QPen(kDarkBlue, 1.0));
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(2.5, 2.5, 19, 19), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6, 2.5, 12, 7));
        p.setBrush(kLightGrey);
        p.drawRect(QRectF(5.5, 13, 13, 8.5));
        p.setPen(Qt::NoPen);
        p.setBrush(kDarkBlue);
        p.drawRect(QRectF(14, 3.5, 2.5, 5));
    });
}

QIcon LoadList() {
    return makeIcon([](QPainter& p) { folder(p, true); });
}

QIcon Rename() {
    return makeIcon([](QPainter& p) {
        p.save();
        p.translate(12, 12);
        p.rotate(45);
        p.setPen(QPen(QColor(0x8a, 0x5a, 0x00), 0.8));
        p.setBrush(kYellow);
        p.drawRect(QRectF(-2.6, -9, 5.2, 13));
        p.setBrush(QColor(0xf0, 0x9a, 0xb0));
        p.drawRect(QRectF(-2.6, -11.5, 5.2, 2.5));
        QPainterPath tip;
        tip.moveTo(-2.6, 4);
        tip.lineTo(2.6, 4);
        tip.lineTo(0, 9);
        tip.closeSubpath();
        p.setBrush(QColor(0xf3, 0xd9, 0xb1));
        p.drawPath(tip);
        p.restore();
        p.setPen(QPen(kGrey, 1.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 21.5), QPointF(22, 21.5));
    });
}

QIcon AddCss() {
    return makeIcon([](QPainter& p) {
        page(p);
        drawText(p, QRectF(3, 4, 14, 12), QStringLiteral("{}"), 9, kBlue);
        badge(p, kGreen, true);
    });
}

QIcon Base64File() {
    return makeIcon([](QPainter& p) {
        page(p);
        drawText(p, QRectF(4, 8, 16, 12), QStringLiteral("64"), 8.5, kDarkBlue);
    });
}

QIcon EncodeString() {
    return makeIcon([](QPainter& p) {
        p.setPen(QPen(kDarkBlue, 1.0));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(1.5, 5.5, 21, 13), 2.5, 2.5);
        drawText(p, QRectF(1.5, 5.5, 21, 13), QStringLiteral("abc"), 8, kBlue);
    });
}

QIcon Audio() {
    return makeIcon([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x7b, 0x3f, 0xd1));
        p.drawEllipse(QPointF(7, 18), 3.6, 3);
        p.drawEllipse(QPointF(17, 16), 3.6, 3);
        p.drawRect(QRectF(9.2, 4, 1.8, 14));
        p.drawRect(QRectF(19.2, 2.5, 1.8, 13.5));
        QPainterPath beam;
        beam.moveTo(9.2, 4);
        beam.lineTo(21, 2.5);
        beam.lineTo(21, 6.5);
        beam.lineTo(9.2, 8);
        beam.closeSubpath();
        p.drawPath(beam);
    });
}

QIcon Video() {
    return makeIcon([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x33, 0x37, 0x3d));
        p.drawRoundedRect(QRectF(2, 4, 20, 16), 2, 2);
        p.setBrush(Qt::white);
        for (int i = 0; i < 5; ++i) {
            p.drawRect(QRectF(3.6 + i * 3.8, 5.2, 2, 1.8));
            p.drawRect(QRectF(3.6 + i * 3.8, 17, 2, 1.8));
        }
        QPainterPath play;
        play.moveTo(10, 8.5);
        play.lineTo(15.5, 12);
        play.lineTo(10, 15.5);
        play.closeSubpath();
        p.setBrush(kOrange);
        p.drawPath(play);
    });
}

QIcon Gradient() {
    return makeIcon([](QPainter& p) {
        QLinearGradient g(2, 2, 22, 22);
        g.setColorAt(0, QColor(0x2f, 0xd6, 0xc8));
        g.setColorAt(0.5, kBlue);
        g.setColorAt(1, QColor(0xc0, 0x3f, 0xd1));
        p.setPen(QPen(kDarkBlue, 1.0));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(2.5, 2.5, 19, 19), 3, 3);
    });
}

QIcon Help() {
    return makeIcon([](QPainter& p) {
        p.setPen(QPen(kDarkBlue, 1.0));
        p.setBrush(kBlue);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        drawText(p, QRectF(2, 2, 20, 20), QStringLiteral("?"), 14, Qt::white);
    });
}

QIcon WebLink() {
    return makeIcon([](QPainter& p) {
        p.setPen(QPen(kDarkBlue, 1.1));
        QRadialGradient sea(QPointF(9, 9), 14);
        sea.setColorAt(0, QColor(0x8f, 0xc9, 0xff));
        sea.setColorAt(1, kBlue);
        p.setBrush(sea);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 1.0));
        p.drawEllipse(QPointF(12, 12), 4.5, 10);
        p.drawLine(QPointF(2, 12), QPointF(22, 12));
        p.drawLine(QPointF(12, 2), QPointF(12, 22));
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(4, 17), QPointF(20, 17));
    });
}

QIcon About() {
    return makeIcon([](QPainter& p) {
        p.setPen(QPen(kDarkBlue, 1.0));
        p.setBrush(kBlue);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 7), 1.7, 1.7);
        p.drawRoundedRect(QRectF(10.5, 10, 3, 8.5), 1, 1);
    });
}

QIcon LifeBuoy() {
    return makeIcon([](QPainter& p) {
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 8; ++i) {
            p.setBrush(i % 2 ? QColor(Qt::white) : kRed);
            p.drawPie(QRectF(2, 2, 20, 20), (i * 45 + 22) * 16, 45 * 16);
        }
        p.setBrush(Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawEllipse(QPointF(12, 12), 5, 5);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0x8a, 0x1c, 0x16), 0.8));
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.drawEllipse(QPointF(12, 12), 5, 5);
    });
}

QIcon Ok() {
    return makeIcon([](QPainter& p) {
        p.scale(1.5, 1.5);
        drawTick(p, kGreen, 2.4);
    });
}

QIcon Cancel() {
    return makeIcon([](QPainter& p) {
        p.setPen(QPen(kRed, 3.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    });
}

QIcon OpenFile() {
    return makeIcon([](QPainter& p) { folder(p, true); });
}

QIcon SaveFile() {
    return SaveList();
}

QPixmap LockedDocumentPicture() {
    return render(
        64,
        [](QPainter& p) {
            page(p, QColor(0x6a, 0x70, 0x78));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xb8, 0xbe, 0xc6));
            for (int i = 0; i < 4; ++i)
                p.drawRect(QRectF(6, 5 + i * 2.2, i == 0 ? 6 : 11, 1));
            p.setPen(QPen(QColor(0x6a, 0x70, 0x78), 1.4));
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(9.3, 10.5, 5.4, 6.5), 0, 180 * 16);
            p.setPen(QPen(QColor(0x9a, 0x6a, 0x10), 0.8));
            p.setBrush(kYellow);
            p.drawRoundedRect(QRectF(8, 13.5, 8, 6.5), 1, 1);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x6a, 0x4a, 0x10));
            p.drawEllipse(QPointF(12, 16.2), 0.9, 0.9);
        },
        24.0);
}

QPixmap BrowserBanner() {
    return render(
        125,
        [](QPainter& p) {
            QLinearGradient back(0, 0, 0, 125);
            back.setColorAt(0, QColor(0x1c, 0x3f, 0x7a));
            back.setColorAt(1, QColor(0x0b, 0x1d, 0x3d));
            p.setPen(Qt::NoPen);
            p.setBrush(back);
            p.drawRoundedRect(QRectF(0, 0, 125, 125), 8, 8);
            // a browser window with a globe
            p.setBrush(QColor(0xe9, 0xee, 0xf5));
            p.drawRoundedRect(QRectF(14, 14, 97, 66), 5, 5);
            p.setBrush(QColor(0xc5, 0xcf, 0xdc));
            p.drawRoundedRect(QRectF(14, 14, 97, 12), 5, 5);
            p.drawRect(QRectF(14, 20, 97, 6));
            for (int i = 0; i < 3; ++i) {
                p.setBrush(QList<QColor>{kRed, kYellow, kGreen}[i]);
                p.drawEllipse(QPointF(22 + i * 7, 20), 2.4, 2.4);
            }
            p.save();
            p.translate(62.5, 53);
            p.scale(1.05, 1.05);
            p.translate(-12, -12);
            QRadialGradient sea(QPointF(9, 9), 14);
            sea.setColorAt(0, QColor(0xff, 0xb0, 0x40));
            sea.setColorAt(1, QColor(0xe8, 0x5d, 0x10));
            p.setPen(QPen(QColor(0xa8, 0x3a, 0x00), 0.8));
            p.setBrush(sea);
            p.drawEllipse(QPointF(12, 12), 10, 10);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(255, 255, 255, 200), 0.9));
            p.drawEllipse(QPointF(12, 12), 4.5, 10);
            p.drawLine(QPointF(2, 12), QPointF(22, 12));
            p.drawLine(QPointF(4, 7), QPointF(20, 7));
            p.drawLine(QPointF(4, 17), QPointF(20, 17));
            p.restore();
            drawText(p, QRectF(0, 84, 125, 18), QStringLiteral("Browse faster"), 12, Qt::white);
            drawText(p, QRectF(0, 102, 125, 16), QStringLiteral("Get a modern browser"), 9.5,
                     QColor(0xff, 0xc0, 0x60));
        },
        125.0);
}

} // namespace embedora::icons
