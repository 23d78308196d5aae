#include "ui/internal/prevbox.h"

#include "ui_prevbox.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>

namespace embedora {

namespace {
constexpr int kImageMargin = 6;
}

TPrevBox::TPrevBox(DesktopServices&, QWidget* parent)
    : QDialog(parent, Qt::Window), ui(std::make_unique<Ui::TPrevBox>()) {
    ui->setupUi(this);
    setSizeGripEnabled(false);
    // The scroll area paints its content opaque by default; the gradient behind must show.
    ui->ScrollContents->setAutoFillBackground(false);
    ui->ScrollBox1->setAccessibleName(windowTitle());
    ui->ScrollBox1->viewport()->installEventFilter(this);
    resize(DefaultWidth, DefaultHeight);
}

TPrevBox::~TPrevBox() = default;

void TPrevBox::ShowPicture(const QPixmap& picture) {
    {
        QScopedValueRollback guard(m_adjusting, true);
        setWindowState(Qt::WindowNoState);
        setNormalBorder();
        resize(DefaultWidth, DefaultHeight);
    }
    ui->Image1->setPixmap(picture.copy());
    ui->Image1->resize(picture.isNull() ? QSize(0, 0) : picture.deviceIndependentSize().toSize());
    ui->ScrollContents->setMinimumSize(ui->Image1->geometry().bottomRight().x() + 1 + kImageMargin,
                                       ui->Image1->geometry().bottomRight().y() + 1 + kImageMargin);
    // A hidden window posts no layout request for the new size: the scroll bars would keep the
    // range of the previous picture.
    QEvent layoutRequest(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(ui->ScrollBox1, &layoutRequest);
    show();
    raise();
    activateWindow();
}

void TPrevBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    event->ignore();
}

void TPrevBox::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        FormWindowStateChange();
}

void TPrevBox::FormWindowStateChange() {
    if (m_adjusting)
        return;
    QScopedValueRollback guard(m_adjusting, true);
    if (windowState() & Qt::WindowMaximized) {
        if (!(windowFlags() & Qt::FramelessWindowHint)) {
            // Changing the frame re-creates the window, which hides it: show it again maximised.
            setWindowFlag(Qt::FramelessWindowHint, true);
            showMaximized();
        }
        return;
    }
    setNormalBorder();
    setWindowState(Qt::WindowNoState);
    resize(DefaultWidth, DefaultHeight);
    if (!isVisible())
        show();
}

void TPrevBox::setNormalBorder() {
    if (!(windowFlags() & Qt::FramelessWindowHint))
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, false);
    if (visible)
        show();
}

bool TPrevBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->ScrollBox1->viewport() && event->type() == QEvent::Paint)
        ScrollBox1Paint(static_cast<QPaintEvent*>(event));
    return QDialog::eventFilter(watched, event);
}

void TPrevBox::ScrollBox1Paint(QPaintEvent* event) {
    // White in the top row to light grey (211) in the bottom row of the window, one line a row.
    QPainter p(ui->ScrollBox1->viewport());
    const int rows = height();
    const QRect dirty = event->rect();
    for (int y = qMax(0, dirty.top()); y <= qMin(rows - 1, dirty.bottom()); ++y) {
        const int level = rows > 1 ? 255 - (255 - 211) * y / (rows - 1) : 255;
        p.setPen(QColor(level, level, level));
        p.drawLine(0, y, width() - 1, y);
    }
}

} // namespace embedora
