// HeldInputRelease: on X, Qt keeps the input it held back aside and takes it from there only
// when an X event comes in during a turn that takes input: with a still picture (a dead input,
// the capture restart's waits) a key pressed meanwhile would wait for a mouse move. So after such
// a tick the window's loop calls release(), which changes a property of the window's own and
// turns the loop until the server's word of it is in, bringing the held input with it. It reads
// the X events as the application's native event filter. Off X it does nothing. GUI thread only.
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>

class QWidget;

namespace platform {

class HeldInputRelease final : public QAbstractNativeEventFilter {
public:
    // window: whose property is changed; quitRequested: ends the wait when it turns true. Both
    // outlive this.
    HeldInputRelease(QWidget& window, const bool& quitRequested)
        : window_(window), quitRequested_(quitRequested)
    {
    }

    // Turns the events as the loop's own, so that a menu the held input opens still has the
    // ticker; the word comes within a millisecond or so, and the wait is bounded should it never
    // come. Nothing while the window is hidden or not on X.
    void release();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    static constexpr int kWaitMs = 100;

    QWidget& window_;
    const bool& quitRequested_;
    bool seen_ = false; // the server's word of release's change came in
    uint32_t atom_ = 0; // the X atom release changes; 0 until first asked for
};

} // namespace platform
