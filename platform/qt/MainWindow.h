// MainWindow: the program's one window on the desktop. The tuner's 240 x 268 drawing area sits
// above a 26-pixel menu bar, both shown at a whole-number scale with crisp pixels and centred in
// whatever size the window is given. The window is the engine's shell: it shows the notice and
// error boxes (or prints them when headless), routes commands, taps, painting and activation to
// the engine, and runs the loop that drives the frame cycle. GUI (engine) thread only.
#pragma once

#include "platform/qt/EngineDriver.h"
#include "platform/qt/HeldInputRelease.h"
#include "platform/qt/ManualWindow.h"
#include "platform/qt/MenuBarStrip.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/QtBlitBuf.h"
#include "platform/qt/WindowGeometry.h"
#include "platform/qt/WindowTitle.h"
#include "services/Shell.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

class QMenu;
class QTextBrowser;
class QToolButton;

namespace platform {

// Chooses how windows reach the screen; called before the application is made. On X, Qt's
// shared-memory backing store waits for a round trip to the server before every paint that
// overlaps the last one put: every frame here, as the trace moves in one place. Through the
// socket a frame's changed pixels (tens of kilobytes) cost less than the wake-ups of that wait.
// A user's own setting stands.
void PrepareWindowPresentation();

struct WindowConfig {
    int scale = 0;            // 1..8; 0: DefaultScale of the screen
    bool diagnostics = false; // show the Test menu button
    bool headless = false;    // boxes printed, not shown; the About box and manual too
    std::FILE* out = stdout;  // where headless notices and readouts go
    std::FILE* err = stderr;  // where headless error boxes go
};

class DrawingCanvas;

// The window's parts have files of their own: the drawing area (DrawingCanvas), the bar
// (MenuBarStrip, its keys MenuKeys), the boxes (MessageBoxes), the manual's window
// (ManualWindow), the title (WindowTitle) and the X nudge for held input (HeldInputRelease).
class MainWindow : public QWidget, public services::Shell, public PresentTarget {
    Q_OBJECT
public:
    using MenuId = MenuBarStrip::DropDown;

    MainWindow(QtBlitBuf& blitBuf, const WindowConfig& config, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Not owned; null until set, and every engine call is skipped while it is null.
    void setEngine(EngineDriver* engine);

    // Starts the engine with the drawing area and runs the loop: pending events, then one tick,
    // until quit; then one more tick and the engine's shutdown. Returns the quit code (0), or 1
    // at once when the engine does not start. beforeShutdown runs after the last tick, while
    // the engine's picture still exists (the snapshot is taken there).
    int run(const std::function<void()>& beforeShutdown = {});

    // --- Shell ------------------------------------------------------------------------------
    // In the window a notice is a modal box; an error box ("Error") is shown without blocking,
    // so that the frame cycle, which reports failures while it retries, goes on behind it. An
    // error already on the screen is not shown twice. Headless runs print both.
    void noticeBox(const char* caption, const char* text) override;
    void sendCommand(int id) override { handleCommand(id); }
    void setButtonCheck(int id, bool checked) override;
    // Also closes an open menu and any modal box, whose event loops would hold the loop's end.
    void quit() override;
    void processEvents() override;
    // A failure of the desktop's own that the user can act on (an input that did not open, a
    // scale file refused), captioned by what failed: a modal box with the warning icon, or a
    // line on the error stream in a headless run.
    void warningBox(const char* caption, const char* text) { boxes_.warning(caption, text); }

    // --- PresentTarget ------------------------------------------------------------------------
    void present(int x, int y, int w, int h) override;

    // The command table: the shell's own commands (the Ctrl+Q accelerator, About, Manual) first,
    // then the engine's.
    void handleCommand(int id);
    // Whether the engine runs: resume when true, pause when false (changes only). The window
    // sets it from its visibility: paused only while minimised or hidden.
    void setActive(bool active);
    // A left-button press at drawing-area coordinates.
    bool tapAt(int x, int y);
    // Comes forward on the desktop (a second copy asked for it).
    void bringForward();

    // Runs in the loop after each turn of events and before the tick (the --control commands are
    // applied there); may be empty.
    void setTurnHook(std::function<void()> hook) { turnHook_ = std::move(hook); }
    // The longest time in ms between two turns of the window's events during the last run(),
    // counting the turns the engine gives them while it waits; 0 before the second turn.
    qint64 longestEventGapMs() const { return longestGapMs_; }
    // Whether the tick under way has run long enough that the loop should take a turn (window
    // events, the control commands): the engine's wait for audio then ends without a frame, and
    // the next tick goes on counting the stall. nowMs: the engine clock's tick count.
    bool turnDue(uint32_t nowMs);
    // The error boxes on the screen (shown without blocking), oldest first, with those waiting
    // for the window to be placed.
    std::vector<QMessageBox*> errorBoxes() const { return boxes_.errorBoxes(); }

    bool quitRequested() const { return quitRequested_; }
    // Device pixels per picture pixel: each of the picture's pixels is a scale x scale block of
    // the screen's own pixels (on a screen of ratio 1, of the window's pixels).
    int scale() const { return scale_; }
    // The same in the window's logical pixels (scale / the device-pixel ratio): what the bar's
    // widgets, and the desktop's own beside them, are sized by.
    qreal barScale() const;
    // The window's logical size for a scale at a device-pixel ratio.
    static QSize WindowSize(int scale, qreal ratio);
    // A logical size in whole device pixels.
    static QSize DeviceSize(const QSize& logical, qreal ratio);
    // The composed screen at scale 1: the drawing area over the menu bar, 240 x 294.
    QImage snapshot();
    // Where the Manual command sends its address (by default a web browser, when the desktop has
    // one); tests replace it. When it fails, the manual opens in a window of the program's own.
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { urlOpener_ = std::move(opener); }
    // That window's text browser, while it is open; null otherwise.
    QTextBrowser* manualWindow() const { return manual_.browser(); }

    // The largest whole scale at which the window fits in 85 % of the primary screen's available
    // area, counted in device pixels (FitScale): the window is as large on the screen at any
    // device-pixel ratio.
    static int DefaultScale();

    // Adds a drop-down of the desktop's own to the bar, after the Instrument one; the bar owns
    // the button, the menu stays the caller's.
    QToolButton* addBarMenu(const QString& label, QMenu* menu);
    // Adds a widget at the bar's right end, after the exit button (the level meter); the bar
    // owns it and calls scaleTo with the bar's scale whenever that is set.
    void addBarTail(QWidget* widget, std::function<void(int scale)> scaleTo);

    // A note after the mode in the title ("Zarvio — Guitar — ● 0:42" while a take records);
    // empty: none. Shown at the next tick.
    void setTitleNote(const QString& note) { title_.setNote(note); }
    // The window's boxes and its title, for the parts of the bar that the desktop adds.
    MessageBoxes& boxes() { return boxes_; }
    WindowTitle& title() { return title_; }

    // For tests: the bar's parts.
    QMenu* menu(MenuId id) const;
    QToolButton* menuButton(MenuId id) const;
    QToolButton* pauseButton() const;
    QToolButton* exitButton() const;
    QWidget* canvas() const;
    int raiseCount() const { return raiseCount_; }
    // The word the picture shows while it is not live ("PAUSED", "NO INPUT"); empty while it
    // is live or without an engine.
    QString statusWord() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void layoutContent();
    static int AlignedLogical(int deviceTarget, qreal ratio);
    static constexpr qreal kPixelSlop = 1e-4; // of a pixel: ratios such as 1.25 times whole sizes
    void followVisibility();
    void addKeyboardShortcuts();
    void refreshStatus();
    void openManual();
    // The loop's steps.
    void tickTurn();
    void tickInNestedLoop();
    void waitForErrorBoxes();
    void noteEventTurn();

    QtBlitBuf& blitBuf_;
    WindowConfig config_;
    EngineDriver* engine_ = nullptr;
    DrawingCanvas* canvas_ = nullptr;
    MenuBarStrip* bar_ = nullptr;
    MessageBoxes boxes_;
    ManualWindow manual_;
    WindowTitle title_;
    int scale_ = 1;
    bool active_ = true; // the engine starts unpaused
    bool quitRequested_ = false;
    bool insideTick_ = false;
    bool insideProcessEvents_ = false;
    int raiseCount_ = 0;
    std::function<bool(const QUrl&)> urlOpener_;
    std::function<void()> turnHook_;
    QElapsedTimer turnClock_; // monotonic; started at the loop's first turn
    qint64 lastTurnMs_ = 0;
    qint64 longestGapMs_ = 0;
    int baseLoopLevel_ = 0;       // the event-loop depth run() was called at
    uint64_t tickSerial_ = 0;     // ticks begun by the loop
    uint64_t turnDueSerial_ = 0;  // the tick turnDue last saw
    uint32_t turnDueSinceMs_ = 0; // when turnDue first saw it
    bool inputMayBeHeld_ = false; // the engine turned events without input during its tick
    HeldInputRelease heldInput_;
};

} // namespace platform
