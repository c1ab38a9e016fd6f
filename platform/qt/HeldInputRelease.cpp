// The X property nudge that brings held input in; see HeldInputRelease.h.
#include "platform/qt/HeldInputRelease.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace platform {

void HeldInputRelease::release()
{
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window_.isVisible()) {
        return;
    }
    // The atom and the event filter are set up together, once. A failed reply leaves atom_ at 0,
    // so the next call tries again.
    if (atom_ == 0) {
        static constexpr char kName[] = "_ZARVIO_LOOP_TURN";
        // The length leaves out the terminating NUL: 18 bytes less 1 is 17. The 0 has the server
        // create a missing atom.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
        if (!reply) {
            return;
        }
        atom_ = reply->atom;
        std::free(reply);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // The value never changes: the server reports a replaced property even when its content is the
    // same.
    const uint32_t value = 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window_.winId()), atom_, XCB_ATOM_CARDINAL, 32, 1,
                        &value);
    xcb_flush(connection);
    // Cleared before events are turned, since nativeEventFilter sets it from inside processEvents
    // below.
    seen_ = false;
    QElapsedTimer waited;
    waited.start();
    while (!seen_ && !quitRequested_ && waited.elapsed() < kWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Sleeps only while the word is still out, so the wait doesn't spin.
        if (!seen_) {
            QThread::msleep(1);
        }
    }
#endif
}

bool HeldInputRelease::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
#if QT_CONFIG(xcb)
    if (eventType == "xcb_generic_event_t") {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The mask drops the sent-event bit: 156 and 28 both read as 28, XCB_PROPERTY_NOTIFY.
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == atom_) {
            seen_ = true;
        }
    }
#else
    static_cast<void>(eventType);
    static_cast<void>(message);
#endif
    // False lets Qt handle the event as well; this filter only watches.
    return false;
}

} // namespace platform
