// The main window: its layout, the shell's services, the command table, activation and the
// loop; see MainWindow.h.
//
// Sections:
//   ---- layout
//   ---- shell services
//   ---- commands, taps, activation
//   ---- the loop
//   ---- the snapshot
#include "platform/qt/MainWindow.h"

#include "platform/qt/DrawingCanvas.h"
#include "services/CommandIds.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeySequence>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace platform {

namespace {

// A tick waiting for audio this long lets the loop take a turn: the wait goes on in the next
// tick, and the window's events and the control commands are not held up by a dead input.
constexpr uint32_t kTurnDueMs = 40;

} // namespace

void PrepareWindowPresentation()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
}

// ---------------------------------------------------------------- layout

MainWindow::MainWindow(QtBlitBuf& blitBuf, const WindowConfig& config, QWidget* parent)
    : QWidget(parent), blitBuf_(blitBuf), config_(config),
      boxes_(*this, config.headless, config.out, config.err), manual_(*this), title_(*this),
      heldInput_(*this, quitRequested_)
{
    setWindowTitle(QStringLiteral("Zarvio"));
    setWindowIcon(ProgramIcon());
    // The tuner is watched while another window has the focus: its tooltips answer then too.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    QFont barFont(QStringLiteral("DejaVu Sans"));
    canvas_ = new DrawingCanvas(*this, blitBuf_, QSize(kDrawingWidth, kDrawingHeight));
    canvas_->setTapHandler([this](int x, int y) { tapAt(x, y); });
    bar_ =
        new MenuBarStrip(*this, barFont, config.diagnostics, [this](int id) { handleCommand(id); });

    scale_ =
        std::clamp(config.scale > 0 ? config.scale : (config.headless ? 1 : DefaultScale()), 1, 8);
    setMinimumSize(kDrawingWidth, kWindowHeight);
    resize(WindowSize(scale_, devicePixelRatioF()));
    layoutContent();

    // The two accelerators: Ctrl+A is About's key in the Help menu, Ctrl+Q has no item.
    auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quitKey, &QShortcut::activated, this,
            [this] { handleCommand(services::kCmdQuitAccelerator); });
    addKeyboardShortcuts();

    urlOpener_ = [](const QUrl& url) {
        return ManualWindow::WebBrowserConfigured() && QDesktopServices::openUrl(url);
    };
}

MainWindow::~MainWindow() = default;

void MainWindow::setEngine(EngineDriver* engine)
{
    engine_ = engine;
    canvas_->setEngine(engine);
}

// The desktop's keys beside Ctrl+Q and Ctrl+A: F10 opens the first menu (Left and Right then go
// along the bar), Space presses the pause button. The menus' mnemonics and the items' keys are
// set with the menus.
void MainWindow::addKeyboardShortcuts()
{
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] { bar_->keys().openFirst(); });
    auto* pauseKey = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(pauseKey, &QShortcut::activated, this, [this] { bar_->pauseButton()->click(); });
}

int MainWindow::DefaultScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return 1;
    }
    return FitScale(DeviceSize(screen->availableGeometry().size(), screen->devicePixelRatio()),
                    QSize(kDrawingWidth, kWindowHeight), 8);
}

QSize MainWindow::DeviceSize(const QSize& logical, qreal ratio)
{
    return QSize(qFloor(logical.width() * ratio + kPixelSlop),
                 qFloor(logical.height() * ratio + kPixelSlop));
}

// The window is asked one device pixel taller than the picture needs at a fractional ratio: a
// window manager may round the height it grants one device pixel short.
QSize MainWindow::WindowSize(int scale, qreal ratio)
{
    const int extra = ratio > 1 ? 1 : 0;
    return QSize(qCeil(kDrawingWidth * scale / ratio - kPixelSlop),
                 qCeil((kWindowHeight * scale + extra) / ratio - kPixelSlop));
}

qreal MainWindow::barScale() const
{
    return scale_ / devicePixelRatioF();
}

// The picture is laid out in device pixels: the largest whole scale that fits, centred, at a
// logical place that is a whole device pixel too (at a ratio of 1.25 every fourth logical
// pixel), so that each of its pixels is a whole block of device pixels. The canvas covers it
// (at a fractional ratio its far edges reach a little past it) and the bar follows below; the
// bar may lose a device row or two at the bottom rather than the picture a whole scale.
void MainWindow::layoutContent()
{
    const qreal r = devicePixelRatioF();
    const QSize device = DeviceSize(size(), r);
    const int slack = r > 1 ? qCeil(r) : 0;
    const int s = std::max(
        1, std::min(device.width() / kDrawingWidth, (device.height() + slack) / kWindowHeight));
    scale_ = std::min(s, 8);
    const int x0 = AlignedLogical(std::max(0, (device.width() - kDrawingWidth * scale_) / 2), r);
    const int y0 = AlignedLogical(std::max(0, (device.height() - kWindowHeight * scale_) / 2), r);
    const int w = qCeil(kDrawingWidth * scale_ / r - kPixelSlop);
    const int h = qCeil(kDrawingHeight * scale_ / r - kPixelSlop);
    canvas_->setScale(scale_);
    canvas_->setGeometry(x0, y0, w, h);
    bar_->applyScale(scale_, r);
    bar_->setGeometry(x0, y0 + h, w, qCeil(kMenuBarHeight * scale_ / r - kPixelSlop));
    canvas_->update();
}

// The logical coordinate at or before deviceTarget / ratio whose device position is whole.
int MainWindow::AlignedLogical(int deviceTarget, qreal ratio)
{
    const int first = qFloor(deviceTarget / ratio + kPixelSlop);
    for (int logical = first; logical >= 0 && logical > first - 16; --logical) {
        const qreal device = logical * ratio;
        if (std::abs(device - qRound(device)) < kPixelSlop) {
            return logical;
        }
    }
    return first; // a ratio with no whole multiple near: the nearest place, not quite whole
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

QMenu* MainWindow::menu(MenuId id) const
{
    return bar_->menu(id);
}
QToolButton* MainWindow::menuButton(MenuId id) const
{
    return bar_->dropDown(id);
}
QToolButton* MainWindow::pauseButton() const
{
    return bar_->pauseButton();
}
QToolButton* MainWindow::exitButton() const
{
    return bar_->exitButton();
}
QWidget* MainWindow::canvas() const
{
    return canvas_;
}

QToolButton* MainWindow::addBarMenu(const QString& label, QMenu* menu)
{
    QToolButton* button = bar_->insertDropDown(label, menu);
    bar_->applyScale(scale_, devicePixelRatioF());
    return button;
}

void MainWindow::addBarTail(QWidget* widget, std::function<void(int scale)> scaleTo)
{
    bar_->addTail(widget, std::move(scaleTo));
    bar_->applyScale(scale_, devicePixelRatioF());
}

// ---------------------------------------------------------------- shell services

void MainWindow::noticeBox(const char* caption, const char* text)
{
    boxes_.notice(caption, text);
}

// After a fatal start-up failure the program ends: its box stays until the user has read it.
void MainWindow::waitForErrorBoxes()
{
    while (!errorBoxes().empty() && !quitRequested_) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void MainWindow::setButtonCheck(int id, bool checked)
{
    if (id == services::kCmdPause) {
        bar_->pauseButton()->setChecked(checked); // no click: the command is not sent again
    }
}

void MainWindow::processEvents()
{
    if (insideProcessEvents_) {
        return;
    }
    insideProcessEvents_ = true;
    noteEventTurn();
    // The engine calls this while it waits (the capture restart's pause). The user's input
    // waits for the loop's own turn, which comes within a tick's length: a press handled here
    // could open a menu or a box whose event loop would run inside the tick, and the engine
    // could not tick again until it closed. Timers, sockets and paints go on.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    inputMayBeHeld_ = true;
    insideProcessEvents_ = false;
}

void MainWindow::quit()
{
    quitRequested_ = true;
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        if (QApplication::activePopupWidget() == popup) {
            break;
        }
    }
    while (QWidget* box = QApplication::activeModalWidget()) {
        box->close();
        if (QApplication::activeModalWidget() == box) {
            break;
        }
    }
}

void MainWindow::present(int x, int y, int w, int h)
{
    canvas_->presented(x, y, w, h);
}

// ---------------------------------------------------------------- commands, taps, activation

void MainWindow::handleCommand(int id)
{
    switch (id) {
    case services::kCmdQuitAccelerator:
        setActive(false); // the engine pauses its output before the window goes
        close();
        quit();
        return;
    case services::kCmdAbout:
        boxes_.about();
        return;
    case services::kCmdManual:
        openManual();
        return;
    default:
        break;
    }
    if (engine_) {
        static_cast<void>(engine_->command(id)); // an id nobody handles does nothing
        refreshStatus();
    }
}

bool MainWindow::tapAt(int x, int y)
{
    const bool hit = engine_ && engine_->tap(x, y);
    refreshStatus();
    return hit;
}

void MainWindow::setActive(bool active)
{
    if (active == active_) {
        return;
    }
    active_ = active;
    if (!engine_) {
        return;
    }
    if (active) {
        engine_->resume();
    } else {
        engine_->pause();
    }
    refreshStatus();
}

// The pause button shows the freeze however it was set (the button, Space, a tap, a control
// command); the title carries the mode.
void MainWindow::refreshStatus()
{
    if (!engine_) {
        return;
    }
    const EngineStatus status = engine_->status();
    if (bar_->pauseButton()->isChecked() != status.frozen) {
        bar_->pauseButton()->setChecked(status.frozen); // no click: no command
    }
    title_.show(status.mode);
}

QString MainWindow::statusWord() const
{
    return engine_ ? QString::fromLatin1(engine_->status().word.c_str()) : QString();
}

// On a desktop the tuner is watched while another window has the focus (a box of its own, the
// music being played from): it pauses only while nobody can see it, minimised or hidden.
void MainWindow::followVisibility()
{
    setActive(isVisible() && !isMinimized());
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        followVisibility();
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (windowHandle()) {
        boxes_.watchExposure(windowHandle()); // its exposure shows the held error boxes
    }
    followVisibility();
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    followVisibility();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    quit();
    event->accept();
}

void MainWindow::bringForward()
{
    ++raiseCount_;
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
}

void MainWindow::openManual()
{
    const QUrl url = ManualWindow::Url();
    if (config_.headless) {
        const QByteArray text = url.toString().toLocal8Bit();
        boxes_.printNotice("Manual", text.constData());
        return;
    }
    if (!urlOpener_(url)) {
        manual_.show(url);
    }
}

// ---------------------------------------------------------------- the loop

int MainWindow::run(const std::function<void()>& beforeShutdown)
{
    longestGapMs_ = 0;
    turnClock_.invalidate();
    if (!engine_ || engine_->start(kDrawingWidth, kDrawingHeight) != 0) {
        waitForErrorBoxes();
        return 1; // the error box has said why
    }
    refreshStatus();
    // A menu or a modal box runs an event loop of its own inside the loop's turn of events; the
    // ticker keeps the frame cycle going there (and only there). It starts when such a loop is
    // about to wait for events, which the loop's own turns never do, and stops when the turn
    // that ran it is over: a timer due at every turn would cost the idle tuner a timer event a
    // frame.
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, this, [this] { tickInNestedLoop(); });
    baseLoopLevel_ = QThread::currentThread()->loopLevel();
    const QMetaObject::Connection nestedLoopWaits = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &ticker,
        [this, &ticker] {
            if (!ticker.isActive() && QThread::currentThread()->loopLevel() > baseLoopLevel_) {
                ticker.start();
            }
        });
    for (;;) {
        insideProcessEvents_ = true;
        noteEventTurn();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        insideProcessEvents_ = false;
        if (ticker.isActive()) {
            ticker.stop();
        }
        tickTurn();
        if (quitRequested_) {
            break;
        }
        if (inputMayBeHeld_) {
            inputMayBeHeld_ = false;
            heldInput_.release();
        }
    }
    QObject::disconnect(nestedLoopWaits);
    ticker.stop();
    if (beforeShutdown) {
        beforeShutdown();
    }
    engine_->shutdown();
    return 0;
}

void MainWindow::tickTurn()
{
    if (turnHook_) {
        turnHook_();
    }
    insideTick_ = true;
    ++tickSerial_;
    engine_->tick();
    insideTick_ = false;
    refreshStatus();
}

void MainWindow::tickInNestedLoop()
{
    if (insideTick_ || quitRequested_ || !engine_ ||
        QThread::currentThread()->loopLevel() <= baseLoopLevel_) {
        return; // the loop's own turn ticks, or a tick is under way further down
    }
    // This nested loop's own events are its turn; the engine's waits may turn them too.
    const bool outer = insideProcessEvents_;
    insideProcessEvents_ = false;
    noteEventTurn();
    tickTurn();
    insideProcessEvents_ = outer;
}

bool MainWindow::turnDue(uint32_t nowMs)
{
    if (turnDueSerial_ != tickSerial_) {
        turnDueSerial_ = tickSerial_;
        turnDueSinceMs_ = nowMs;
        return false;
    }
    return nowMs - turnDueSinceMs_ >= kTurnDueMs; // the tick count wraps; the difference not
}

void MainWindow::noteEventTurn()
{
    if (!turnClock_.isValid()) {
        turnClock_.start();
        lastTurnMs_ = 0;
        return;
    }
    const qint64 now = turnClock_.elapsed();
    longestGapMs_ = std::max(longestGapMs_, now - lastTurnMs_);
    lastTurnMs_ = now;
}

// ---------------------------------------------------------------- the snapshot

QImage MainWindow::snapshot()
{
    QImage image(kDrawingWidth, kWindowHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    const QImage& surface = blitBuf_.surface();
    if (!surface.isNull()) {
        painter.drawImage(QPoint(0, 0), surface);
    }
    // The bar as it looks at scale 1, then back to the window's scale.
    const QRect geometry = bar_->geometry();
    bar_->applyScale(1, 1.0);
    bar_->setGeometry(0, 0, kDrawingWidth, kMenuBarHeight);
    if (bar_->layout()) {
        bar_->layout()->activate();
    }
    painter.drawPixmap(QPoint(0, kDrawingHeight), bar_->grab());
    bar_->applyScale(scale_, devicePixelRatioF());
    bar_->setGeometry(geometry);
    return image;
}

} // namespace platform
