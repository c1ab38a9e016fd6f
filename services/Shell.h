// The shell's message services, as the engine, the controller and the audio layer reach them:
// the notice and error boxes, sending a command to the window, setting a menu-bar button's
// check, quitting, and letting the window's event loop take a turn during a long wait.
// Implemented by the Qt window (platform/qt), by a printing shell for headless runs and by
// recording doubles in tests. Window (engine) thread only.
#pragma once

#include <cstdio>

namespace services {

class Shell {
public:
    virtual ~Shell() = default;

    // A modal information box owned by the main window; returns when it is dismissed.
    virtual void noticeBox(const char* caption, const char* text) = 0;
    // Dispatches a command id to the window's command handler, synchronously.
    virtual void sendCommand(int id) = 0;
    // Checks or unchecks a menu-bar button (the pause button, kCmdPause).
    virtual void setButtonCheck(int id, bool checked) = 0;
    // Ends the event loop after the current turn.
    virtual void quit() = 0;
    // Gives pending window events a turn; called while the engine waits for audio.
    virtual void processEvents() = 0;

    // The error box: "%s\n\nCode = %ld", captioned "Error". 600 bytes at most: room for the sound
    // system's reason beside the message and the code.
    void errorBox(const char* message, long code)
    {
        char text[600];
        std::snprintf(text, sizeof text, "%s\n\nCode = %ld", message, code);
        noticeBox("Error", text);
    }
};

} // namespace services
