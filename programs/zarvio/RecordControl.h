// RecordControl: recording a take of what the tuner hears, from the window or the command line.
// The bar's Record button and its key (Ctrl+R, also an item of the Input menu) start a take in
// the music folder (TakeFolder.h) and stop it; while it records the button shows a stop mark,
// the title the elapsed time. The samples are those the tuner analyses, after the sensitivity;
// the tuner goes on tuning. A take whose file fails (a full disk) is stopped at once with a
// message, and what was written is kept. GUI (engine) thread only.
#pragma once

#include "audio/SoundIn.h"
#include "platform/sndfile/TakeRecorder.h"

#include <QObject>
#include <QString>
#include <QToolButton>
#include <cstdio>
#include <functional>
#include <string>

class QAction;
class QTimer;
class QWidget;

namespace platform {
class MessageBoxes;
class WindowTitle;
} // namespace platform

namespace zarvio {

class RecordControl final : public QObject {
public:
    static constexpr const char* kShortcut = "Ctrl+R";

    // headless: messages go to err as lines; otherwise they are boxes in the window (the parent
    // of the button, which goes to the bar, and the holder of the key), whose title shows the
    // take's time. Owned by the program beside the capture module; the window, its boxes and
    // title and the capture module outlive it.
    RecordControl(QWidget& window, platform::MessageBoxes& boxes, platform::WindowTitle& title,
                  audio::SoundIn& soundIn, std::FILE* err, bool headless);
    ~RecordControl() override;

    QToolButton* button() const { return button_; }
    QAction* action() const { return action_; }

    // A take into the music folder, named by the date and time. 0, or the folder's or the
    // recorder's code when it cannot begin (said to the user).
    int startInMusicFolder();
    // A take into path (--record): an existing file of that name is replaced at the end. 0, or
    // the recorder's code when it cannot begin, with why saying so.
    [[nodiscard]] int startInto(const std::string& path, std::string& why);
    // Ends the take and says where it is (a failure said as such). Nothing without a take.
    void stop();
    // Starts or stops, as the button and its key do.
    void toggle();

    bool recording() const { return recorder_.recording(); }
    // Whether the last take ended in a failure of its file.
    bool lastTakeFailed() const { return lastFailed_; }
    const platform::TakeRecorder& recorder() const { return recorder_; }
    // Called with the take's path once a take has stopped and something of it was kept (then no
    // box says that it was saved).
    void setTakeKept(std::function<void(const std::string& path)> kept) { kept_ = std::move(kept); }

    void applyScale(int scale);

private:
    int begin(const std::string& folder, const std::string& name,
              platform::TakeRecorder::Naming naming, std::string& why);
    void poll();
    void showState();
    void say(const QString& text, bool failure);

    QWidget& window_;
    platform::MessageBoxes& boxes_;
    platform::WindowTitle& title_;
    audio::SoundIn& soundIn_;
    std::FILE* err_;
    bool headless_;
    platform::TakeRecorder recorder_;
    QToolButton* button_ = nullptr;
    QAction* action_ = nullptr;
    QTimer* timer_ = nullptr;
    bool lastFailed_ = false;
    std::function<void(const std::string&)> kept_;
};

} // namespace zarvio
