// DrawingCanvas: the window's drawing area on the screen. It shows the BlitBuf's surface at the
// window's whole-number scale with crisp pixels, repaints the rectangles presented to it (what
// the engine's composition changed, as the BlitBuf tells), and turns a left press into a tap and
// a tooltip request into the engine's text, both at the picture's coordinates. A paint shows the
// surface as it is and never asks the engine to compose: an uncovered, resized or rescaled
// window shows the last composed picture. The window owns it and lays it out. GUI (engine)
// thread only.
#pragma once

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

    // That rectangle of the picture changed: schedules its repaint.
    void presented(int x, int y, int w, int h);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The tooltip of the picture's part under the pointer, asked of the engine.
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The picture's pixel under a point of the canvas (logical coordinates).
    QPoint PicturePoint(const QPointF& logical) const;
    // The device rectangle covering a logical one.
    QRect ToDevice(const QRect& logical) const;
    // The logical rectangle covering a device one.
    QRect ToLogical(const QRect& device) const;

    const QtBlitBuf& blitBuf_;
    const QRect bounds_; // the picture, in its own pixels
    EngineDriver* engine_ = nullptr;
    int scale_ = 1;
    std::function<void(int, int)> tap_;
    QImage scaled_; // the surface at the scale, RGB32; written where painted
};

} // namespace platform
