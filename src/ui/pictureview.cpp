/*
 * Shows one picture centred in the widget, scaled up or down to fit with its aspect ratio kept,
 * and reports a left double click as a signal. Each paint works out the geometry from the current
 * size.
 */
#include "ui/internal/pictureview.h"

#include <QMouseEvent>
#include <QPainter>

namespace embedora {

PictureView::PictureView(QWidget* parent) : QWidget(parent) {}

void PictureView::setPicture(const QPixmap& picture) {
    m_picture = picture;
    update();
}

void PictureView::paintEvent(QPaintEvent*) {
    if (m_picture.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF source = m_picture.deviceIndependentSize();
    const QSizeF shown = source.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    // A 200 x 100 picture in a 300 x 300 widget is drawn 300 x 150 from y = 75.
    const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2),
                        shown);
    p.drawPixmap(target, m_picture, QRectF(m_picture.rect()));
}

void PictureView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Q_EMIT doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace embedora
