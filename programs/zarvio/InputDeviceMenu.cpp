/*
 * Lets the user change the capture device from a drop-down while the tuner runs. A click only
 * records the wanted key through choose; applyPending later closes the capture, selects the key in
 * the InputSwitch and opens it again, falling back to the earlier device and then to "no input".
 * The check marks, the tooltip and the notice over the canvas follow the switch's selected name
 * and silent state, together with the file label, which is dropped once another input has opened.
 */
#include "programs/zarvio/InputDeviceMenu.h"

#include "common/ErrorCodes.h"
#include "platform/posix/DesktopPreferences.h"
#include "platform/qt/MainWindow.h"

#include <QActionGroup>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <algorithm>
#include <cstdio>

namespace zarvio {

namespace {
constexpr int kNoticeFontPixels = 11;
} // namespace

InputDeviceMenu::InputDeviceMenu(platform::MainWindow& window, audio::SoundIn& soundIn,
                                 InputSwitch& input,
                                 std::function<std::vector<InputChoice>()> lister,
                                 platform::DesktopPreferences* preferences, std::string fileLabel)
    : QObject(&window), window_(window), soundIn_(soundIn), input_(input),
      lister_(std::move(lister)), preferences_(preferences), fileLabel_(std::move(fileLabel))
{
    menu_ = new QMenu(&window);
    menu_->setObjectName(QStringLiteral("inputMenu"));
    // Listed afresh each time it opens: devices come and go while the tuner runs.
    connect(menu_, &QMenu::aboutToShow, this, [this] { refresh(); });
    // Alt+P opens it: the mnemonic of "In&put" (I is the Instrument menu's).
    button_ = window.addBarMenu(QStringLiteral("In&put"), menu_);
    button_->setObjectName(QStringLiteral("inputButton"));

    // A child of the canvas, placed by hand: placeNotice works in canvas coordinates, and the
    // event filter below centres it again when the canvas is resized.
    notice_ = new QLabel(QString::fromLatin1(kNoInputText), window.canvas());
    notice_->setObjectName(QStringLiteral("noInputNotice"));
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->hide();
    window.canvas()->installEventFilter(this);
    // Filled once now, so that the tooltip has an input to name before the menu is first opened.
    refresh();
}

InputDeviceMenu::~InputDeviceMenu() = default;

void InputDeviceMenu::refresh()
{
    menu_->clear();
    auto* group = new QActionGroup(menu_);
    group->setExclusive(true);
    const bool onFile = !fileLabel_.empty();
    const std::string& selected = input_.selected();
    auto add = [&](const std::string& label, const std::string& key, bool checked) {
        QAction* action = menu_->addAction(QString::fromStdString(label));
        action->setCheckable(true);
        action->setChecked(checked);
        action->setActionGroup(group);
        const QString text = action->text();
        // key and text are captured by value, since the strings they come from are gone by the
        // time the item is clicked.
        QObject::connect(action, &QAction::triggered, this, [this, key, text] {
            choose(key);
            pendingLabel_ = text;
        });
        return action;
    };
    if (onFile) {
        QAction* file = add("File: " + fileLabel_, selected, true);
        file->setEnabled(false); // it cannot be chosen again once left
        menu_->addSeparator();
    }
    add(kDefaultLabel, std::string(), !onFile && selected.empty());
    std::vector<InputChoice> choices = lister_ ? lister_() : std::vector<InputChoice>();
    bool marked = onFile || selected.empty();
    for (const InputChoice& choice : choices) {
        const bool current = !onFile && !selected.empty() && choice.key == selected;
        marked = marked || current;
        add(choice.label, choice.key, current);
    }
    // For example, "usb" selected while the only listed key is "usb mic" leaves marked false,
    // because keys are compared whole; this entry then keeps one item checked.
    if (!marked) {
        // A --device that names part of a name, or a remembered device that is not listed now.
        add("Matching \"" + selected + "\"", selected, true);
    }
    if (input_.silent()) {
        menu_->addSeparator();
        menu_->addAction(QStringLiteral("No input is working"))->setEnabled(false);
    }
    // Read before the trailing actions go in, so that a checked one among them cannot be taken for
    // the input.
    for (QAction* action : menu_->actions()) {
        if (action->isChecked()) {
            shownLabel_ = action->text();
        }
    }
    if (!trailing_.isEmpty()) {
        menu_->addSeparator();
        menu_->addActions(trailing_); // not the menu's: clear() only takes them out
    }
    updateTip();
}

void InputDeviceMenu::addTrailingAction(QAction* action)
{
    trailing_.append(action);
    refresh();
}

// The input in use, as the menu names it, and the key that opens the menu.
void InputDeviceMenu::updateTip()
{
    // A silent switch still has a selected name, so the checked label alone would claim an input
    // that delivers nothing.
    const QString in = input_.silent() ? QStringLiteral("none is working") : shownLabel_;
    button_->setToolTip(QStringLiteral("Input: %1 (Alt+P)").arg(in));
}

// Records the request and touches no device; a later choice made before the next applyPending
// replaces an earlier one.
void InputDeviceMenu::choose(const std::string& key)
{
    // The same key still counts as a change while a file plays, and as a new try while the capture
    // is silent. Otherwise picking the input in use withdraws a choice not yet applied.
    if (key == input_.selected() && fileLabel_.empty() && !input_.silent()) {
        pending_ = false; // already listening to it
        return;
    }
    pendingKey_ = key;
    pending_ = true;
}

// Closes before selecting, because the switch may replace its device only while closed, and then
// opens the capture again. An open that landed on "no input" counts as a failure.
int InputDeviceMenu::reopenOn(const std::string& key)
{
    soundIn_.closeDevice();
    input_.select(key);
    const bool listening = soundIn_.sndinDevice().open() && !input_.silent();
    return listening ? common::kOk : common::kErrNoAudioInput;
}

void InputDeviceMenu::applyPending()
{
    if (pending_) {
        pending_ = false;
        const std::string key = pendingKey_;
        const bool wasSilent = input_.silent();
        // With the offer left standing, "no input" would still be counted as a device, and the
        // capture could open on that instead of reporting that the chosen one failed.
        input_.offerSilence(false);
        if (reopenOn(key) == common::kOk) {
            fileLabel_.clear();
            shownLabel_ = !pendingLabel_.isEmpty() ? pendingLabel_
                          : key.empty()            ? QString::fromLatin1(kDefaultLabel)
                                                   : QString::fromStdString(key);
            if (preferences_) {
                if (key.empty()) {
                    preferences_->remove(platform::kPrefInputDevice);
                } else {
                    preferences_->setText(platform::kPrefInputDevice, key);
                }
                if (preferences_->save() != 0) {
                    std::fprintf(stderr, "zarvio: cannot write the desktop preferences\n");
                }
            }
        } else {
            // Copied now, because opening the earlier device below clears or overwrites the
            // reason.
            const std::string why = input_.failure();
            // Back to the input before (the same device), or "no input" if that fails too.
            bool back = false;
            // A silent capture had no working input to go back to, so the previous device is not
            // tried then.
            if (!wasSilent && input_.selectPrevious()) {
                soundIn_.closeDevice();
                back = soundIn_.sndinDevice().open() && !input_.silent();
            }
            if (!back) {
                soundIn_.closeDevice();
                input_.offerSilence(true);
                static_cast<void>(soundIn_.sndinDevice().open()); // "no input" always opens
            }
            const std::string label = key.empty() ? std::string(kDefaultLabel) : key;
            const std::string text = "The input \"" + label + "\" did not open (" + why + ").\n\n" +
                                     (back ? "The tuner still listens to the input before."
                                           : "No input is working now.");
            window_.warningBox("Input", text.c_str());
        }
        pendingLabel_.clear();
        updateTip();
    }
    // Outside the test for a pending choice, so that each call also picks up a change of the
    // silent state that came from elsewhere.
    updateNotice();
}

void InputDeviceMenu::updateNotice()
{
    const bool show = input_.silent();
    // Acts only when the notice and the silent state disagree, so the message below is not
    // repeated while the notice stays up.
    if (show == notice_->isVisible()) {
        return;
    }
    updateTip();
    if (show) {
        // Once each time the tuner is left without input, on the terminal too.
        std::fprintf(stderr,
                     "zarvio: no audio input is working (%s); the window stays open: choose one "
                     "from the Input menu\n",
                     input_.failure().empty() ? "none opens" : input_.failure().c_str());
        std::fflush(stderr);
        placeNotice();
        notice_->show();
        notice_->raise();
    } else {
        notice_->hide();
    }
}

// Font, border and padding are set before the height is asked for, because the height of the
// wrapped text depends on them. A canvas 600 pixels wide gives a notice 500 wide, starting at x
// 50.
void InputDeviceMenu::placeNotice()
{
    const int s = std::max(1, qRound(window_.barScale()));
    QFont font = notice_->font();
    font.setPixelSize(kNoticeFontPixels * s);
    notice_->setFont(font);
    notice_->setStyleSheet(QStringLiteral("QLabel#noInputNotice { color: #ffffff;"
                                          " background: #303030; border: %1px solid #808080;"
                                          " padding: %2px; }")
                               .arg(s)
                               .arg(4 * s));
    const QWidget* canvas = window_.canvas();
    const int width = canvas->width() * 5 / 6;
    const int height = notice_->heightForWidth(width);
    notice_->setGeometry((canvas->width() - width) / 2,
                         (canvas->height() - std::max(height, 0)) / 2, width, std::max(height, 0));
}

bool InputDeviceMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_.canvas() && event->type() == QEvent::Resize && notice_->isVisible()) {
        placeNotice();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zarvio
