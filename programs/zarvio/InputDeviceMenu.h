// InputDeviceMenu: the window's choice of input device. The bar's "Input" drop-down lists the
// system default first, then every input device as `--list-devices` prints it, with the one in
// use checked; a choice switches the capture live (closed and opened again on the new device at
// the loop's next turn, never inside the engine's tick) and is remembered in the desktop
// preferences. A device that does not open is reported in a box and the previous one taken back;
// when no input works at all the tuner runs on "no input" and the picture says so until one
// opens. GUI (engine) thread only.
#pragma once

#include "audio/SoundIn.h"
#include "programs/zarvio/InputSwitch.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

namespace platform {
class DesktopPreferences;
class MainWindow;
} // namespace platform

namespace zarvio {

struct InputChoice {
    std::string label; // as shown (and as --list-devices prints it)
    std::string key;   // what selects it (InputSwitch::select); empty: the system default
};

class InputDeviceMenu final : public QObject {
public:
    static constexpr const char* kDefaultLabel = "System default";
    static constexpr const char* kNoInputText =
        "No audio input is working.\nChoose one from the Input menu.";

    // lister gives the input devices now present (not the default entry); fileLabel, when not
    // empty, names a sound file played as the microphone (--input), shown checked until another
    // input is chosen; preferences may be null (nothing remembered).
    InputDeviceMenu(platform::MainWindow& window, audio::SoundIn& soundIn, InputSwitch& input,
                    std::function<std::vector<InputChoice>()> lister,
                    platform::DesktopPreferences* preferences, std::string fileLabel = {});
    ~InputDeviceMenu() override;

    QMenu* menu() const { return menu_; }
    QToolButton* button() const { return button_; }
    // The "no input" notice over the picture (hidden while an input works).
    QLabel* notice() const { return notice_; }

    // Fills the menu with the inputs present now (done each time it opens).
    void refresh();
    // An action of the caller's (which owns it) listed after the inputs, below a separator: what
    // is done with the input (recording a take).
    void addTrailingAction(QAction* action);
    // As the menu's items do: the switch waits for applyPending.
    void choose(const std::string& key);
    bool pending() const { return pending_; }
    // At the loop's turn, outside the engine: switches to the chosen input, if any, and shows or
    // hides the notice.
    void applyPending();
    // Shows or hides the notice as the capture is "no input" or not.
    void updateNotice();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // 0 when capture runs on key's input, else common::kErrNoAudioInput (the input's failure()
    // says why).
    int reopenOn(const std::string& key);
    void placeNotice();
    void updateTip();

    platform::MainWindow& window_;
    audio::SoundIn& soundIn_;
    InputSwitch& input_;
    std::function<std::vector<InputChoice>()> lister_;
    platform::DesktopPreferences* preferences_;
    std::string fileLabel_;
    QMenu* menu_ = nullptr;
    QToolButton* button_ = nullptr;
    QLabel* notice_ = nullptr;
    bool pending_ = false;
    std::string pendingKey_;
    QList<QAction*> trailing_;
    QString pendingLabel_; // the chosen item's text, for the tooltip once it opens
    QString shownLabel_;   // the input in use, as the menu names it
};

} // namespace zarvio
