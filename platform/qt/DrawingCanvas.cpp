// The window's drawing area: paint, taps and tooltips; see DrawingCanvas.h.
#include "platform/qt/DrawingCanvas.h"

#include "platform/qt/CanvasPresenter.h"
#include "platform/qt/EngineDriver.h"
#include "platform/qt/QtBlitBuf.h"

#include <QBackingStore>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QToolTip>
#include <QtMath>
#include <string>

namespace platform {

namespace {

constexpr qreal kSlop = 1e-4; // of a pixel: ratios such as 1.25 times whole sizes

// The whole pixels of the picture covering a device rectangle.
QRect Covering(const QRect& r, int s)
{
    return QRect(QPoint(r.left() / s, r.top() / s), QPoint(r.right() / s, r.bottom() / s));
}

// The scaled RGB32 copy may stand in for Qt's scaling where the painter maps it 1:1 onto a
// 32-bit RGB image: there the two give the same pixels.
bool TakesScaledRgb32(const QPainter& painter, QPaintDevice* device)
{
    if (device->devType() != QInternal::Image ||
        painter.combinedTransform().type() > QTransform::TxTranslate || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        return false;
    }
    const QImage::Format format = static_cast<QImage*>(device)->format();
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

DrawingCanvas::DrawingCanvas(QWidget& parent, const QtBlitBuf& blitBuf, QSize picture)
    : QWidget(&parent), blitBuf_(blitBuf), bounds_(QPoint(0, 0), picture)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DrawingCanvas::presented(int x, int y, int w, int h)
{
    const int s = scale_;
    update(ToLogical(QRect(x * s, y * s, w * s, h * s)));
}

void DrawingCanvas::paintEvent(QPaintEvent* event)
{
    const int s = scale_;
    const qreal r = devicePixelRatioF();
    QPainter painter(this);
    const QImage& surface = blitBuf_.surface();
    if (surface.isNull()) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    // From here on the painter counts device pixels.
    if (r != 1.0) {
        painter.setWorldTransform(QTransform::fromScale(1 / r, 1 / r));
    }
    // No smoothing: each of the picture's pixels becomes an s x s block.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Only a paint into the window's own backing store is what the screen shows; a grab()
    // renders elsewhere and is drawn by Qt as it always was.
    QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const bool onScreen = device && backingStore() && device == backingStore()->paintDevice();
    const bool direct = onScreen && TakesScaledRgb32(painter, device);
    const QRect drawn(0, 0, bounds_.width() * s, bounds_.height() * s);
    for (const QRect& logicalPart : event->region()) {
        const QRect part = ToDevice(logicalPart);
        if (!drawn.contains(part)) {
            painter.fillRect(part, Qt::black); // the fringe past the picture
        }
        const QRect cover = Covering(part, s) & bounds_;
        if (cover.isEmpty()) {
            continue;
        }
        const QRect target(cover.x() * s, cover.y() * s, cover.width() * s, cover.height() * s);
        if (direct) {
            if (scaled_.size() != bounds_.size() * s) {
                scaled_ = QImage(bounds_.size() * s, QImage::Format_RGB32);
            }
            ScaleRgb16Into(surface, cover, s, scaled_);
            painter.drawImage(target.topLeft(), scaled_, target);
        } else {
            painter.drawImage(target, surface, cover);
        }
    }
}

bool DrawingCanvas::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip) {
        return QWidget::event(event);
    }
    const auto* help = static_cast<QHelpEvent*>(event);
    const QPoint at = PicturePoint(QPointF(help->pos()));
    const std::string tip = engine_ ? engine_->toolTipAt(at.x(), at.y()) : std::string();
    if (tip.empty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), QString::fromStdString(tip), this);
    }
    return true;
}

void DrawingCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint at = PicturePoint(event->position());
    if (tap_) {
        tap_(at.x(), at.y());
    }
}

QPoint DrawingCanvas::PicturePoint(const QPointF& logical) const
{
    const qreal r = devicePixelRatioF();
    const int s = scale_;
    return QPoint(qFloor(logical.x() * r + kSlop) / s, qFloor(logical.y() * r + kSlop) / s);
}

QRect DrawingCanvas::ToDevice(const QRect& logical) const
{
    const qreal r = devicePixelRatioF();
    if (r == 1.0) {
        return logical;
    }
    return QRect(QPoint(qFloor(logical.left() * r + kSlop), qFloor(logical.top() * r + kSlop)),
                 QPoint(qCeil((logical.right() + 1) * r - kSlop) - 1,
                        qCeil((logical.bottom() + 1) * r - kSlop) - 1));
}

QRect DrawingCanvas::ToLogical(const QRect& device) const
{
    const qreal r = devicePixelRatioF();
    if (r == 1.0) {
        return device;
    }
    return QRect(QPoint(qFloor(device.left() / r + kSlop), qFloor(device.top() / r + kSlop)),
                 QPoint(qCeil((device.right() + 1) / r - kSlop) - 1,
                        qCeil((device.bottom() + 1) / r - kSlop) - 1));
}

} // namespace platform
