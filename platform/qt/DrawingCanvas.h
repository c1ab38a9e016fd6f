// DrawingCanvas: the window's drawing area on the screen. It shows the BlitBuf's surface at the
// window's whole-number scale with crisp pixels, repaints only what a presented rectangle
// changed, and turns a left press into a tap and a tooltip request into the engine's text, both
// at the picture's coordinates. The window owns it and lays it out. GUI (engine) thread only.
#pragma once

#include "platform/qt/CanvasPresenter.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>

namespace platform {

class EngineDriver;
class QtBlitBuf;

// The picture is drawn in device pixels, each of its pixels an s x s block from the canvas's top
// left (a whole device pixel: the window places it so); at a fractional device-pixel ratio the
// canvas reaches a little past it, and that fringe is black.
class DrawingCanvas final : public QWidget {
public:
    // picture: the drawing area's size in the picture's pixels. The BlitBuf is not owned and
    // outlives the canvas.
    DrawingCanvas(QWidget& parent, const QtBlitBuf& blitBuf, QSize picture);

    // Not owned; null until set, and the engine is not asked while it is null.
    void setEngine(EngineDriver* engine) { engine_ = engine; }
    // Device pixels per picture pixel; the window sets it whenever it lays the canvas out.
    void setScale(int scale) { scale_ = scale; }
    // What a left press does, at the picture's coordinates; none: nothing.
    void setTapHandler(std::function<void(int x, int y)> tap) { tap_ = std::move(tap); }

    // Whether a paint is under way: what the engine presents then is painted there, not queued.
    bool painting() const { return painting_; }
    // The picture's rectangle has been presented: schedules a repaint of the parts that changed.
    void presented(int x, int y, int w, int h);
    // The screen no longer shows what was painted (the scale changed).
    void forgetShown() { shown_.forget(); }

protected:
    // A paint first asks the engine to compose the dirty part.
    void paintEvent(QPaintEvent* event) override;
    // The tooltip of the picture's part under the pointer, asked of the engine.
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The picture's pixel under a point of the canvas (logical coordinates).
    QPoint PicturePoint(const QPointF& logical) const;
    // Device rectangles of a logical one: the one covering it, and the one lying inside it.
    QRect ToDevice(const QRect& logical) const;
    QRect InsideDevice(const QRect& logical) const;
    // The logical rectangle covering a device one.
    QRect ToLogical(const QRect& device) const;

    const QtBlitBuf& blitBuf_;
    const QRect bounds_; // the picture, in its own pixels
    EngineDriver* engine_ = nullptr;
    int scale_ = 1;
    std::function<void(int, int)> tap_;
    bool painting_ = false;
    PresentedPixels shown_;
    QImage scaled_; // the surface at the scale, RGB32; written where painted
};

} // namespace platform
