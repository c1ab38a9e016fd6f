// The window against a recording stand-in engine: menus and buttons, command routing, taps and
// paints at a scale, activation, the loop's order at quit, headless boxes and the snapshot.
//
// Sections:
//   ---- the stand-in engine
//   ---- menus and command routing
//   ---- boxes
//   ---- pause button, taps and painting
//   ---- activation and the loop
//   ---- keys, title and the manual
//   ---- failed starts and headless runs
#include "gfx/DrawingArea.h"
#include "gfx/Palette.h"
#include "platform/qt/MainWindow.h"
#include "platform/qt/ManualWindow.h"
#include "services/CommandIds.h"

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zarvio {
namespace {

// ---------------------------------------------------------------- the stand-in engine

// Records every call as a line; the script hooks let a test act from inside the engine.
class RecordingEngine final : public platform::EngineDriver {
public:
    std::vector<std::string> calls;
    int startResult = 0;
    std::function<void(int tick)> onTick;
    std::function<bool(int id)> onCommand;
    int ticks = 0;
    platform::QtBlitBuf* blit = nullptr;
    platform::EngineStatus shown; // what status() tells; the pause command flips its freeze

    int start(int w, int h) override
    {
        calls.push_back("start " + std::to_string(w) + "x" + std::to_string(h));
        if (blit && startResult == 0) {
            static_cast<void>(blit->Init(w, h));
        }
        return startResult;
    }
    void tick() override
    {
        calls.push_back("tick");
        if (onTick) {
            onTick(++ticks);
        }
    }
    void shutdown() override { calls.push_back("shutdown"); }
    void pause() override { calls.push_back("pause"); }
    void resume() override { calls.push_back("resume"); }
    bool command(int id) override
    {
        calls.push_back("command " + std::to_string(id));
        if (id == services::kCmdPause) {
            shown.frozen = !shown.frozen;
        }
        return onCommand ? onCommand(id) : true;
    }
    platform::EngineStatus status() const override { return shown; }
    std::string toolTipAt(int x, int y) const override
    {
        return x < 100 ? "tip at " + std::to_string(x) + "," + std::to_string(y) : "";
    }
    bool tap(int x, int y) override
    {
        calls.push_back("tap " + std::to_string(x) + "," + std::to_string(y));
        return true;
    }
    bool has(const std::string& call) const
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
};

struct ItemSpec {
    int id; // 0: separator
    const char* text;
};

void ExpectMenu(QMenu* menu, const std::vector<ItemSpec>& expected)
{
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        QAction* a = actions[static_cast<qsizetype>(i)];
        if (expected[i].id == 0) {
            EXPECT_TRUE(a->isSeparator());
            continue;
        }
        EXPECT_FALSE(a->isSeparator());
        EXPECT_EQ(a->text().toStdString(), expected[i].text);
        EXPECT_EQ(a->data().toInt(), expected[i].id);
        EXPECT_FALSE(a->isCheckable());
    }
}

class ShellWindow : public ::testing::Test {
protected:
    void make(platform::WindowConfig config = {})
    {
        if (config.scale == 0) {
            config.scale = 1;
        }
        window = std::make_unique<platform::MainWindow>(blit, config);
        engine.blit = &blit;
        window->setEngine(&engine);
        window->setUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override
    {
        window.reset();
        static_cast<void>(blit.Release());
    }

    platform::QtBlitBuf blit;
    RecordingEngine engine;
    std::unique_ptr<platform::MainWindow> window;
    std::vector<QUrl> opened;
};

// ---------------------------------------------------------------- menus and command routing

TEST_F(ShellWindow, MenusHoldExactlyTheItemsAndIds)
{
    make();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zarvio"));
    EXPECT_FALSE(window->windowIcon().isNull());
    ExpectMenu(window->menu(platform::MainWindow::MenuId::Instrument), {{40019, "Guitar"},
                                                                        {40020, "Violin"},
                                                                        {40021, "Viola"},
                                                                        {40022, "Cello"},
                                                                        {40028, "Custom 1"},
                                                                        {40029, "Custom 2"},
                                                                        {40024, "General"},
                                                                        {0, nullptr},
                                                                        {40023, "Singing"},
                                                                        {0, nullptr},
                                                                        {40032, "Info"}});
    ExpectMenu(window->menu(platform::MainWindow::MenuId::Help),
               {{40003, "About"}, {0, nullptr}, {40027, "Manual"}});
    ExpectMenu(window->menu(platform::MainWindow::MenuId::Test), {{40007, "Test"},
                                                                  {40012, "Test Synth"},
                                                                  {40015, "Test API"},
                                                                  {40011, "Test All"},
                                                                  {40013, "Time"},
                                                                  {40014, "Statistics"},
                                                                  {0, nullptr}});
    struct Button {
        platform::MainWindow::MenuId id;
        const char* label;
        int command;
    };
    for (const Button& b : {Button{platform::MainWindow::MenuId::Instrument, "&Instrument", 40016},
                            Button{platform::MainWindow::MenuId::Help, "&Help", 40001},
                            Button{platform::MainWindow::MenuId::Test, "&Test", 40010}}) {
        QToolButton* button = window->menuButton(b.id);
        EXPECT_EQ(button->text().toStdString(), b.label);
        EXPECT_EQ(button->property("commandId").toInt(), b.command);
    }
    window->show();
    EXPECT_TRUE(window->menuButton(platform::MainWindow::MenuId::Instrument)->isVisible());
    EXPECT_TRUE(window->menuButton(platform::MainWindow::MenuId::Help)->isVisible());
    EXPECT_FALSE(window->menuButton(platform::MainWindow::MenuId::Test)->isVisible());
    EXPECT_TRUE(window->pauseButton()->isCheckable());
    EXPECT_EQ(window->pauseButton()->property("commandId").toInt(), 101);
    EXPECT_EQ(window->pauseButton()->property("image").toInt(), 0);
    EXPECT_FALSE(window->exitButton()->isCheckable());
    EXPECT_EQ(window->exitButton()->property("commandId").toInt(), 102);
    EXPECT_EQ(window->exitButton()->property("image").toInt(), 1);
    // The bar lies below the drawing area, 26 pixels high at scale 1.
    EXPECT_EQ(window->canvas()->geometry(), QRect(0, 0, gfx::kDrawingWidth, gfx::kDrawingHeight));
    EXPECT_EQ(window->pauseButton()->parentWidget()->geometry(),
              QRect(0, gfx::kDrawingHeight, gfx::kDrawingWidth, 26));
}

TEST_F(ShellWindow, DiagnosticsShowTheTestButton)
{
    platform::WindowConfig config;
    config.diagnostics = true;
    make(config);
    window->show();
    EXPECT_TRUE(window->menuButton(platform::MainWindow::MenuId::Test)->isVisible());
}

TEST_F(ShellWindow, CommandsRouteShellFirstThenEngine)
{
    make();
    // Hidden Test button: its commands still reach the engine when sent.
    for (int id : {40007, 40012, 40015, 40011, 40013, 40014}) {
        window->sendCommand(id);
        EXPECT_TRUE(engine.has("command " + std::to_string(id))) << id;
    }
    // A menu pick goes to the engine and checks nothing.
    QAction* cello = window->menu(platform::MainWindow::MenuId::Instrument)->actions()[3];
    cello->trigger();
    EXPECT_TRUE(engine.has("command 40022"));
    for (QAction* a : window->menu(platform::MainWindow::MenuId::Instrument)->actions()) {
        EXPECT_FALSE(a->isChecked());
    }
    // The Manual is the shell's: the engine never sees it.
    window->menu(platform::MainWindow::MenuId::Help)->actions()[2]->trigger();
    EXPECT_FALSE(engine.has("command 40027"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].fragment(), QStringLiteral("Main_Contents"));
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_TRUE(opened[0].toLocalFile().endsWith(QStringLiteral("manual.html")));
    // An id nobody handles does nothing more than ask the engine.
    engine.onCommand = [](int) { return false; };
    window->sendCommand(12345);
    EXPECT_TRUE(engine.has("command 12345"));
}

// ---------------------------------------------------------------- boxes

TEST_F(ShellWindow, AboutBoxIsModalWithCaptionIconAndDone)
{
    make();
    window->show();
    QString caption;
    bool sawVersion = false;
    bool sawIcon = false;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        for (QLabel* label : box->findChildren<QLabel*>()) {
            sawVersion |= label->text() == QStringLiteral("Zarvio 2.2.1");
            sawIcon |= !label->pixmap().isNull();
        }
        for (QPushButton* b : box->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Done")) {
                b->click();
            }
        }
    });
    window->sendCommand(services::kCmdAbout);
    EXPECT_EQ(caption, QStringLiteral("About Zarvio"));
    EXPECT_TRUE(sawVersion);
    EXPECT_TRUE(sawIcon);
    EXPECT_FALSE(engine.has("command 40003"));
}

// Ctrl+A opens the About box, and the Help menu shows the key beside the item.
TEST_F(ShellWindow, CtrlAOpensTheAboutBox)
{
    make();
    EXPECT_EQ(
        window->menu(platform::MainWindow::MenuId::Help)->actions().front()->shortcut().toString(),
        QStringLiteral("Ctrl+A"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QString caption;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        box->close();
    });
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(caption, QStringLiteral("About Zarvio"));
}

// A notice carries the information icon; a failure of the desktop's own (an input that did not
// open) the warning icon. Both are modal, over the window, and wide enough for their titles.
TEST_F(ShellWindow, NoticeAndWarningBoxesAreModalWithTheirIcons)
{
    make();
    window->show();
    struct Case {
        void (platform::MainWindow::*show)(const char*, const char*);
        const char* caption;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {&platform::MainWindow::noticeBox, "Instrument Information", QMessageBox::Information},
        {&platform::MainWindow::warningBox, "Input", QMessageBox::Warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget* parent = nullptr;
        int width = 0, titleRoom = 0;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            parent = box->parentWidget();
            width = box->width();
            // The title, and the title bar's icon and buttons beside it.
            const QFontMetrics metrics(box->font());
            titleRoom = metrics.horizontalAdvance(caption) + 4 * metrics.height();
            box->accept();
        });
        (window.get()->*c.show)(c.caption, "Guitar\n\nE2 82.41 Hz");
        EXPECT_EQ(caption, QString::fromLatin1(c.caption));
        EXPECT_EQ(text, QStringLiteral("Guitar\n\nE2 82.41 Hz"));
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(parent, window.get());
        EXPECT_GE(width, titleRoom) << "a title the window manager would cut short";
    }
}

// A failure reported from inside the frame cycle (a capture reopen while the sound server is
// away, the missing output at start-up) must not stop it: the box stays up while the loop goes
// on ticking and applying its turn's work, and the same failure is not shown twice.
TEST_F(ShellWindow, ErrorBoxDoesNotBlockTheLoop)
{
    make();
    window->show();
    int turns = 0;
    window->setTurnHook([&] { ++turns; });
    bool modalSeen = false;
    size_t openAtEnd = 0;
    engine.onTick = [&](int tick) {
        if (tick == 1 || tick == 2) {
            window->errorBox("Sound input lost", -1);
        }
        modalSeen |= QApplication::activeModalWidget() != nullptr;
        if (tick == 20) {
            openAtEnd = window->errorBoxes().size();
            window->quit();
        }
    };
    EXPECT_EQ(window->run(), 0);
    EXPECT_EQ(engine.ticks, 20);
    EXPECT_EQ(turns, 20);
    EXPECT_FALSE(modalSeen);
    ASSERT_EQ(openAtEnd, 1u);
    QMessageBox* box = window->errorBoxes().front();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Error"));
    EXPECT_EQ(box->text(), QStringLiteral("Sound input lost\n\nCode = -1"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical); // as its title says
    // Dismissed, it goes; a later failure is shown again.
    box->accept();
    QTRY_VERIFY(window->errorBoxes().empty());
    window->errorBox("Audio output not available.\n\nTone Generation Feature disabled.", 101);
    ASSERT_EQ(window->errorBoxes().size(), 1u);
    EXPECT_EQ(window->errorBoxes().front()->text(),
              QStringLiteral("Audio output not available.\n\nTone Generation Feature "
                             "disabled.\n\nCode = 101"));
}

// A failure reported before the window is on the screen (the start-up's missing output) waits
// for it, and is then shown over the window rather than wherever the screen has room.
TEST_F(ShellWindow, AnErrorBeforeTheWindowShowsWaitsForIt)
{
    platform::WindowConfig config;
    config.scale = 2;
    make(config);
    window->move(300, 200);
    window->errorBox("Audio output not available.", 103);
    ASSERT_EQ(window->errorBoxes().size(), 1u);
    QMessageBox* box = window->errorBoxes().front();
    EXPECT_FALSE(box->isVisible());
    window->show();
    QTRY_VERIFY(box->isVisible());
    EXPECT_EQ(box->parentWidget(), window.get());
    EXPECT_TRUE(window->frameGeometry().contains(box->frameGeometry().center()))
        << box->frameGeometry().x() << "," << box->frameGeometry().y();
    // The same failure again is the box already there.
    window->errorBox("Audio output not available.", 103);
    EXPECT_EQ(window->errorBoxes().size(), 1u);
}

// After a fatal start-up failure the program would end at once: run() keeps the error box up
// until it is dismissed.
TEST_F(ShellWindow, FatalStartKeepsItsErrorBoxUntilDismissed)
{
    make();
    window->show();
    engine.startResult = 7;
    bool shownDuringWait = false;
    QTimer::singleShot(100, window.get(), [&] {
        const std::vector<QMessageBox*> boxes = window->errorBoxes();
        shownDuringWait = boxes.size() == 1;
        if (!boxes.empty()) {
            boxes.front()->accept();
        }
    });
    window->errorBox("Audio Input not available.", 7); // as the engine's start does
    EXPECT_EQ(window->run(), 1);
    EXPECT_TRUE(shownDuringWait);
    EXPECT_FALSE(engine.has("tick"));
    EXPECT_FALSE(engine.has("shutdown"));
}

// ---------------------------------------------------------------- pause button, taps and painting

TEST_F(ShellWindow, PauseButtonSendsItsCommandAndTakesACheckFromTheEngine)
{
    make();
    window->show();
    QToolButton* pause = window->pauseButton();
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_TRUE(pause->isChecked());
    EXPECT_TRUE(engine.has("command 101"));
    engine.calls.clear();
    window->setButtonCheck(services::kCmdPause, false);
    EXPECT_FALSE(pause->isChecked());
    EXPECT_TRUE(engine.calls.empty()); // unchecking sends nothing
    QTest::mouseClick(window->exitButton(), Qt::LeftButton);
    EXPECT_TRUE(engine.has("command 102"));
}

TEST_F(ShellWindow, TapsAndPaintsMapToLogicalPixelsAtTheScale)
{
    platform::WindowConfig config;
    config.scale = 3;
    make(config);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_EQ(window->scale(), 3);
    EXPECT_EQ(window->size(), QSize(720, 882));
    QTest::mouseClick(window->canvas(), Qt::LeftButton, {}, QPoint(30 * 3 + 2, 40 * 3 + 1));
    EXPECT_TRUE(engine.has("tap 30,40"));
    QTest::mouseClick(window->canvas(), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_FALSE(engine.has("tap 1,1"));

    // A paint shows the surface as it is, at the scale, and asks the engine for nothing: the
    // engine composed the picture once, before presenting it.
    ASSERT_EQ(blit.Init(gfx::kDrawingWidth, gfx::kDrawingHeight), 0);
    const QImage& surface = blit.surface();
    reinterpret_cast<uint16_t*>(const_cast<uchar*>(surface.constScanLine(20)))[11] = 0xFFFF;
    engine.calls.clear();
    window->canvas()->repaint(QRect(10 * 3 + 1, 20 * 3, 6, 4)); // covers logical 10..12, 20..21
    EXPECT_TRUE(engine.calls.empty()) << ::testing::PrintToString(engine.calls);
    QPaintDevice* store = window->backingStore()->paintDevice();
    ASSERT_EQ(store->devType(), QInternal::Image);
    const QImage screen = static_cast<QImage*>(store)
                              ->copy(window->canvas()->geometry())
                              .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(screen.pixel(11 * 3 + 1, 20 * 3 + 1), qRgb(255, 255, 255));
    EXPECT_EQ(screen.pixel(12 * 3 + 1, 20 * 3 + 1), qRgb(0, 0, 0));

    // A larger window: the largest whole scale that fits, centred.
    window->resize(1000, 900);
    EXPECT_EQ(window->scale(), 3);
    EXPECT_EQ(window->canvas()->geometry(), QRect((1000 - 720) / 2, (900 - 882) / 2, 720, 804));
    window->resize(500, 1000);
    EXPECT_EQ(window->scale(), 2);
}

TEST_F(ShellWindow, CanvasShowsEachLogicalPixelAsACrispBlock)
{
    platform::WindowConfig config;
    config.scale = 2;
    make(config);
    ASSERT_EQ(blit.Init(gfx::kDrawingWidth, gfx::kDrawingHeight), 0);
    // Pixel (1, 0) white and (2, 0) pure red in the RGB565 surface.
    auto* row = reinterpret_cast<uint16_t*>(const_cast<uchar*>(blit.surface().constBits()));
    row[1] = gfx::palette::kWhite;
    row[2] = gfx::palette::kRed;
    const QImage shown = window->canvas()->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(480, 536));
    for (QPoint p : {QPoint(2, 0), QPoint(3, 0), QPoint(2, 1), QPoint(3, 1)}) {
        EXPECT_EQ(shown.pixel(p), qRgb(255, 255, 255)) << p.x() << "," << p.y();
    }
    for (QPoint p : {QPoint(4, 0), QPoint(5, 1)}) {
        EXPECT_EQ(shown.pixel(p), qRgb(255, 0, 0));
    }
    EXPECT_EQ(shown.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(6, 0), qRgb(0, 0, 0));
}

// ---------------------------------------------------------------- activation and the loop

TEST_F(ShellWindow, ActivationPausesAndResumesOnChangesOnly)
{
    make();
    window->setActive(false);
    window->setActive(false);
    window->setActive(true);
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"pause", "resume"}));
}

// Another window in front (here a box of the program's own) leaves the tuner running; only
// minimising or hiding it pauses the engine.
TEST_F(ShellWindow, PausesOnlyWhileMinimisedOrHidden)
{
    make();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(!window->isActiveWindow());
    EXPECT_FALSE(engine.has("pause"));
    window->showMinimized();
    QTRY_VERIFY(engine.has("pause"));
    engine.calls.clear();
    window->showNormal();
    QTRY_VERIFY(engine.has("resume"));
    engine.calls.clear();
    window->hide();
    EXPECT_TRUE(engine.has("pause"));
    window->show();
    EXPECT_TRUE(engine.has("resume"));
}

TEST_F(ShellWindow, CtrlQPausesThenClosesAndTheLoopTicksOnceMore)
{
    make();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    engine.onTick = [this](int tick) {
        if (tick == 3) { // the key arrives with the next turn's events
            QTimer::singleShot(0, window.get(), [this] {
                QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
            });
        }
    };
    EXPECT_EQ(window->run(), 0);
    ASSERT_GE(engine.calls.size(), 4u);
    // After the three ticks: pause (from the accelerator), one more tick, shutdown.
    std::vector<std::string> tail;
    for (const std::string& c : engine.calls) {
        if (c != "resume") {
            tail.push_back(c);
        }
    }
    EXPECT_EQ(tail, (std::vector<std::string>{"start 240x268", "tick", "tick", "tick", "pause",
                                              "tick", "shutdown"}));
    EXPECT_FALSE(window->isVisible());
}

// The pause button follows the engine's freeze however it was set (Space, a tap, a control
// command), without sending a command of its own.
TEST_F(ShellWindow, PauseButtonFollowsTheFreeze)
{
    make();
    window->show();
    engine.shown.frozen = true;
    window->sendCommand(12345); // any command refreshes what the window shows of the engine
    EXPECT_TRUE(window->pauseButton()->isChecked());
    engine.shown.frozen = false;
    window->tapAt(5, 5);
    EXPECT_FALSE(window->pauseButton()->isChecked());
    EXPECT_FALSE(engine.has("command 101"));
}

// A menu or a modal box runs an event loop of its own; the frame cycle goes on inside it, so the
// picture stays live behind an open menu or the About box.
TEST_F(ShellWindow, TicksGoOnWhileAMenuOrAModalBoxIsOpen)
{
    make();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    int ticksUnderMenu = 0;
    int ticksUnderBox = 0;
    engine.onTick = [&](int tick) {
        if (tick == 2) {
            QTimer::singleShot(0, window.get(), [&] {
                QTest::mouseClick(window->menuButton(platform::MainWindow::MenuId::Instrument),
                                  Qt::LeftButton);
            });
        }
        if (QApplication::activePopupWidget()) {
            if (++ticksUnderMenu == 10) {
                QApplication::activePopupWidget()->close();
                QTimer::singleShot(0, window.get(),
                                   [&] { window->sendCommand(services::kCmdAbout); });
            }
        } else if (QApplication::activeModalWidget()) {
            if (++ticksUnderBox == 10) {
                QApplication::activeModalWidget()->close();
                window->quit();
            }
        }
        if (tick > 2000) {
            window->quit(); // a safety net: the menu never opened
        }
    };
    EXPECT_EQ(window->run(), 0);
    EXPECT_EQ(ticksUnderMenu, 10);
    EXPECT_EQ(ticksUnderBox, 10);
}

// ---------------------------------------------------------------- keys, title and the manual

// The keyboard reaches everything: the modes' keys (shown in the menu) with the menu closed,
// Space for the pause, and the buttons say what they do and which key does it too.
TEST_F(ShellWindow, ModeKeysSpaceAndTooltips)
{
    make();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const std::pair<int, const char*> keys[] = {
        {40019, "Ctrl+1"}, {40020, "Ctrl+2"}, {40021, "Ctrl+3"},
        {40022, "Ctrl+4"}, {40028, "Ctrl+5"}, {40029, "Ctrl+6"},
        {40024, "Ctrl+7"}, {40023, "Ctrl+8"}, {40032, "Ctrl+I"},
    };
    for (const auto& [id, key] : keys) {
        SCOPED_TRACE(key);
        QAction* action = nullptr;
        for (QAction* a : window->menu(platform::MainWindow::MenuId::Instrument)->actions()) {
            action = a->data().toInt() == id ? a : action;
        }
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut().toString().toStdString(), key);
        engine.calls.clear();
        QTest::keySequence(window.get(), action->shortcut());
        EXPECT_TRUE(engine.has("command " + std::to_string(id)));
    }
    engine.calls.clear();
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_TRUE(engine.has("command 101"));
    EXPECT_TRUE(window->pauseButton()->isChecked());
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_FALSE(window->pauseButton()->isChecked());
    EXPECT_TRUE(window->pauseButton()->toolTip().contains(QStringLiteral("Space")));
    EXPECT_TRUE(window->exitButton()->toolTip().contains(QStringLiteral("Ctrl+Q")));
}

// The picture's parts say what they do: the canvas asks the engine at logical coordinates, and
// says nothing where the engine has nothing to say; tooltips answer in an inactive window too.
TEST_F(ShellWindow, ThePicturesTooltipsComeFromTheEngine)
{
    platform::WindowConfig config;
    config.scale = 2;
    make(config);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(window->testAttribute(Qt::WA_AlwaysShowToolTips));
    QWidget* canvas = window->canvas();
    auto ask = [canvas](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, canvas->mapToGlobal(at));
        QApplication::sendEvent(canvas, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(ask(QPoint(41, 61)), QStringLiteral("tip at 20,30"));
    QTRY_VERIFY(ask(QPoint(300, 61)).isEmpty());
}

// The menu open and its selected item before each key of a walk begun with F10, and after the
// last; each step runs inside the event loop of the menu open at the time. Every menu is closed
// at the end.
struct SeenMenu {
    QWidget* menu;
    QString active;
};
std::vector<SeenMenu> WalkFromF10(platform::MainWindow& window, const std::vector<Qt::Key>& walk)
{
    std::vector<SeenMenu> seen;
    std::function<void(size_t)> step = [&](size_t n) {
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        seen.push_back({open, open && open->activeAction() ? open->activeAction()->text() : ""});
        if (!open || n == walk.size()) {
            while (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                popup->close();
            return;
        }
        QTimer::singleShot(50, &window, [&step, n] { step(n + 1); });
        QTest::keyClick(open, walk[n]);
    };
    QTimer::singleShot(50, &window, [&step] { step(0); });
    QTest::keyClick(&window, Qt::Key_F10);
    [&] {
        QTRY_COMPARE(seen.size(), walk.size() + 1);
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    }();
    return seen;
}

// The menus open from the keyboard: F10 opens the first, Left and Right go along the bar and
// round its ends, a mnemonic opens its own menu, and each menu so opened has its first item
// selected. One menu lists its items afresh each time it opens (as the Input menu lists the
// devices): walking onto it from either side must not touch the items it dropped.
TEST_F(ShellWindow, MenusOpenFromTheKeyboard)
{
    platform::WindowConfig config;
    config.diagnostics = true;
    make(config);
    auto* listed = new QMenu(window.get());
    int opens = 0;
    QObject::connect(listed, &QMenu::aboutToShow, listed, [listed, &opens] {
        listed->clear();
        ++opens;
        for (int i = 0; i < 1 + opens % 3; ++i) {
            listed->addAction(QStringLiteral("Device %1.%2").arg(opens).arg(i));
        }
    });
    listed->addAction(QStringLiteral("Device 0.0"));
    window->addBarMenu(QStringLiteral("In&put"), listed);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QMenu* instrument = window->menu(platform::MainWindow::MenuId::Instrument);
    QMenu* help = window->menu(platform::MainWindow::MenuId::Help);
    QMenu* test = window->menu(platform::MainWindow::MenuId::Test);

    const std::vector<SeenMenu> seen =
        WalkFromF10(*window, {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right,
                              Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left});
    const QString firstTest = test->actions().front()->text();
    const std::vector<std::pair<QWidget*, QString>> expected = {
        {instrument, "Guitar"}, {listed, "Device 1.0"}, {help, "About"},
        {test, firstTest},      {instrument, "Guitar"}, {test, firstTest},
        {help, "About"},        {listed, "Device 2.0"}, {instrument, "Guitar"},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].menu, expected[i].first);
        EXPECT_EQ(seen[i].active, expected[i].second);
    }

    const std::pair<Qt::Key, QMenu*> mnemonics[] = {
        {Qt::Key_I, instrument}, {Qt::Key_P, listed}, {Qt::Key_H, help}};
    for (const auto& [key, menu] : mnemonics) {
        SCOPED_TRACE(int(key));
        QMenu* byMnemonic = nullptr;
        QAction* active = nullptr;
        QTimer::singleShot(50, window.get(), [&] {
            byMnemonic = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (byMnemonic) {
                active = byMnemonic->activeAction();
                byMnemonic->close();
            }
        });
        QTest::keyClick(window.get(), key, Qt::AltModifier);
        QTRY_VERIFY(byMnemonic != nullptr);
        EXPECT_EQ(byMnemonic, menu);
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active, menu->actions().front());
    }
}

// At every scale a menu is wide enough for its widest item: the items look as they do in a far
// wider menu (where the room runs out, the style cuts a text short: "No inpu...working"). The
// menu lists its items as it opens, as the Input menu does.
TEST_F(ShellWindow, MenusShowTheirItemsInFullAtEveryScale)
{
    for (int scale : {1, 2, 3, 4}) {
        SCOPED_TRACE(scale);
        platform::WindowConfig config;
        config.scale = scale;
        make(config);
        auto* listed = new QMenu(window.get());
        QObject::connect(listed, &QMenu::aboutToShow, listed, [listed] {
            listed->clear();
            listed->addAction(QStringLiteral("System default"))->setCheckable(true);
            listed->addSeparator();
            listed->addAction(QStringLiteral("No input is working"))->setEnabled(false);
        });
        window->addBarMenu(QStringLiteral("In&put"), listed);
        window->show();
        listed->popup(QPoint(0, 0));
        QTRY_VERIFY(listed->isVisible());
        const QImage shown = listed->grab().toImage();
        listed->setMinimumWidth(listed->width() + 400);
        const QImage wide = listed->grab().toImage();
        listed->close();
        ASSERT_EQ(shown.height(), wide.height());
        int differ = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width() * 2 / 3; ++x) {
                differ += shown.pixel(x, y) != wide.pixel(x, y);
            }
        }
        EXPECT_EQ(differ, 0);
    }
}

// A submenu of a bar menu (as Instrument's Temperament) opens with Right from the keyboard, and
// Left closes it again, back in its menu, rather than moving along the bar.
TEST_F(ShellWindow, RightOpensASubmenuAndLeftClosesIt)
{
    make();
    QMenu* instrument = window->menu(platform::MainWindow::MenuId::Instrument);
    QMenu* sub = instrument->addMenu(QStringLiteral("Sub"));
    sub->addAction(QStringLiteral("Inside"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    std::vector<QWidget*> seen;
    for (const SeenMenu& s : WalkFromF10(*window, {Qt::Key_Up, Qt::Key_Right, Qt::Key_Left}))
        seen.push_back(s.menu);
    // Instrument on Guitar; Up wraps to its last item, the submenu; Right opens it; Left closes
    // it, leaving Instrument open.
    const std::vector<QWidget*> expected = {instrument, instrument, sub, instrument};
    EXPECT_EQ(seen, expected);
}

// The title carries the mode, as the engine names it.
TEST_F(ShellWindow, TitleCarriesTheMode)
{
    make();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zarvio"));
    engine.shown.mode = "Guitar";
    window->sendCommand(40019);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Zarvio \u2014 Guitar"));
    engine.shown.mode = "Custom 1";
    window->sendCommand(40028);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Zarvio \u2014 Custom 1"));
}

// Without a web browser (the opener fails) Help > Manual shows the manual in a window of the
// program's own, at its contents; asked again, the same window comes forward.
TEST_F(ShellWindow, ManualOpensInItsOwnWindowWithoutABrowser)
{
    make();
    window->setUrlOpener([this](const QUrl& url) {
        opened.push_back(url);
        return false;
    });
    window->show();
    EXPECT_EQ(window->manualWindow(), nullptr);
    QAction* manual = window->menu(platform::MainWindow::MenuId::Help)->actions()[2];
    manual->trigger();
    ASSERT_EQ(opened.size(), 1u);
    QTextBrowser* browser = window->manualWindow();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->window()->isVisible());
    EXPECT_NE(browser->window(), window.get());
    EXPECT_EQ(browser->source().fileName(), QStringLiteral("manual.html"));
    EXPECT_EQ(browser->source().fragment(), QStringLiteral("Main_Contents"));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Picking an instrument")));
    manual->trigger();
    EXPECT_EQ(window->manualWindow(), browser);
    // Closed (by Escape or Ctrl+W, as a user closes such a window), it goes; the next Manual
    // opens a new one.
    for (const QKeySequence& key :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(key.toString().toStdString());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->manualWindow()->window()));
        QTest::keySequence(window->manualWindow(), key);
        QTRY_VERIFY(window->manualWindow() == nullptr);
        manual->trigger();
        ASSERT_NE(window->manualWindow(), nullptr);
    }
}

// The default opener hands the page to a web browser only where the desktop has one.
TEST(ShellManual, NoBrowserWithoutBrowserOrXdgOpen)
{
    const QByteArray path = qgetenv("PATH");
    const QByteArray browser = qgetenv("BROWSER");
    QTemporaryDir empty;
    qputenv("PATH", QFile::encodeName(empty.path()));
    qunsetenv("BROWSER");
    EXPECT_FALSE(platform::ManualWindow::WebBrowserConfigured());
    qputenv("BROWSER", "firefox");
    EXPECT_TRUE(platform::ManualWindow::WebBrowserConfigured());
    qputenv("PATH", path);
    if (browser.isNull()) {
        qunsetenv("BROWSER");
    } else {
        qputenv("BROWSER", browser);
    }
}

// ---------------------------------------------------------------- failed starts and headless runs

// The error box has told the user; the exit status tells a script.
TEST_F(ShellWindow, FailedStartRunsNoLoopAndNoShutdownAndExitsWithOne)
{
    make();
    engine.startResult = 7;
    EXPECT_EQ(window->run(), 1);
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"start 240x268"}));
}

TEST_F(ShellWindow, HeadlessBoxesArePrintedNotShown)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    platform::WindowConfig config;
    config.headless = true;
    config.out = out;
    config.err = err;
    make(config);
    window->noticeBox("Instrument Information", "Guitar\n\nE2 82.41 Hz\nA2 110.00 Hz");
    window->errorBox("Audio output not available.", 3);
    window->sendCommand(services::kCmdAbout);
    auto read = [](std::FILE* f) {
        std::rewind(f);
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;) {
            s += static_cast<char>(c);
        }
        std::fclose(f);
        return s;
    };
    EXPECT_EQ(read(out), "Instrument Information: Guitar | E2 82.41 Hz | A2 110.00 Hz\n"
                         "About Zarvio: Zarvio 2.2.1\n");
    EXPECT_EQ(read(err), "Error: Audio output not available. | Code = 3\n");
}

TEST_F(ShellWindow, SnapshotIsTheDrawingAreaOverTheBarAtScaleOne)
{
    platform::WindowConfig config;
    config.scale = 2;
    make(config);
    window->show();
    ASSERT_EQ(blit.Init(gfx::kDrawingWidth, gfx::kDrawingHeight), 0);
    // A marker pixel in the surface's memory shows up at the same place in the snapshot.
    const_cast<uchar*>(blit.surface().constBits())[0] = 0xFF; // low byte of pixel (0, 0)
    const_cast<uchar*>(blit.surface().constBits())[1] = 0xFF;
    const QImage shot = window->snapshot();
    EXPECT_EQ(shot.size(), QSize(gfx::kDrawingWidth, gfx::kWindowHeight));
    EXPECT_EQ(shot.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(shot.pixel(1, 0), qRgb(0, 0, 0));
    // The bar is not black.
    EXPECT_NE(shot.pixel(239, 280), qRgb(0, 0, 0));
    EXPECT_EQ(window->scale(), 2);
    EXPECT_EQ(window->pauseButton()->parentWidget()->geometry().height(), 52);
}

} // namespace
} // namespace zarvio
