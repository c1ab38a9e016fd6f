// The main window and its menu bar; see MainWindow.h (the drawing area: DrawingCanvas.h).
//
// Sections:
//   Menus          the items of the three drop-downs and the button images
//   MenuBarStrip   the bar below the drawing area: drop-downs, pause and exit buttons
//   MainWindow     layout, shell services, commands, activation, the loop
#include "platform/qt/MainWindow.h"

#include "common/PrintableText.h"
#include "platform/qt/DrawingCanvas.h"
#include "platform/qt/WindowGeometry.h"
#include "resources/Bitmaps.h"
#include "services/CommandIds.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <QtMath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#ifndef ZARVIO_SOURCE_DIR
#define ZARVIO_SOURCE_DIR ""
#endif

namespace platform {

// ---- Menus -------------------------------------------------------------------------------------

namespace {

using MenuItem = services::MenuCommand; // id 0: a separator

// clang-format off
const MenuItem kInstrumentItems[] = {
    {services::kCmdGuitar, "Guitar"}, {services::kCmdViolin, "Violin"}, {services::kCmdViola, "Viola"},
    {services::kCmdCello, "Cello"}, {services::kCmdCustom1, "Custom 1"},
    {services::kCmdCustom2, "Custom 2"}, {services::kCmdGeneral, "General"}, {0, nullptr},
    {services::kCmdSinging, "Singing"}, {0, nullptr}, {services::kCmdInfo, "Info"},
};
const MenuItem kHelpItems[] = {
    {services::kCmdAbout, "About"}, {0, nullptr}, {services::kCmdManual, "Manual"},
};
// clang-format on
// The Test menu's commands, then a separator.
constexpr auto kTestItems = [] {
    std::array<MenuItem, std::size(services::kTestMenuCommands) + 1> items{};
    std::copy(std::begin(services::kTestMenuCommands), std::end(services::kTestMenuCommands),
              items.begin());
    return items;
}();

// The keys of menu items, shown beside them in the menus: the instrument modes, Info, About.
QKeySequence ItemShortcut(int id)
{
    switch (id) {
    case services::kCmdAbout:
        return QKeySequence(Qt::CTRL | Qt::Key_A);
    case services::kCmdGuitar:
        return QKeySequence(Qt::CTRL | Qt::Key_1);
    case services::kCmdViolin:
        return QKeySequence(Qt::CTRL | Qt::Key_2);
    case services::kCmdViola:
        return QKeySequence(Qt::CTRL | Qt::Key_3);
    case services::kCmdCello:
        return QKeySequence(Qt::CTRL | Qt::Key_4);
    case services::kCmdCustom1:
        return QKeySequence(Qt::CTRL | Qt::Key_5);
    case services::kCmdCustom2:
        return QKeySequence(Qt::CTRL | Qt::Key_6);
    case services::kCmdGeneral:
        return QKeySequence(Qt::CTRL | Qt::Key_7);
    case services::kCmdSinging:
        return QKeySequence(Qt::CTRL | Qt::Key_8);
    case services::kCmdInfo:
        return QKeySequence(Qt::CTRL | Qt::Key_I);
    default:
        return QKeySequence();
    }
}

constexpr int kButtonImageSize = 16;
constexpr int kPauseImage = 0;
constexpr int kExitImage = 1;
constexpr int kBarFontPixels = 12;
// A tick waiting for audio this long lets the loop take a turn: the wait goes on in the next
// tick, and the window's events and the control commands are not held up by a dead input.
constexpr uint32_t kTurnDueMs = 40;

// Image `index` of the four 16 x 16 button images of bitmap 114.
QImage ButtonImage(int index)
{
    resources::DecodedBitmap bitmap;
    if (!resources::LoadBitmap(resources::kButtonsBitmap, bitmap) ||
        bitmap.width < (index + 1) * kButtonImageSize || bitmap.height < kButtonImageSize) {
        return QImage();
    }
    QImage image(kButtonImageSize, kButtonImageSize, QImage::Format_RGB16);
    for (int y = 0; y < kButtonImageSize; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.scanLine(y));
        for (int x = 0; x < kButtonImageSize; ++x) {
            row[x] =
                bitmap.pixels[static_cast<size_t>(y) * bitmap.width + index * kButtonImageSize + x];
        }
    }
    return image;
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 32, 256}) {
        const resources::ResourceFile file = resources::IconFile(size);
        QPixmap pixmap;
        if (file.data && pixmap.loadFromData(file.data, static_cast<uint>(file.size))) {
            icon.addPixmap(pixmap);
        }
    }
    return icon;
}

// A message box is as wide as its text; a window manager then shortens a longer title to fit
// ("Instru... ation"). This widens the box to its title, with room for the title bar's icon and
// buttons (about six lines' height), through a spacer: a message box sets its own size.
void WidenToTitle(QMessageBox& box)
{
    const QFontMetrics metrics(box.font());
    const int titleWidth =
        metrics.horizontalAdvance(box.windowTitle()) * 6 / 5 + 6 * metrics.height();
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

// One line for a box on a terminal: its non-empty lines joined with " | ".
std::string OneLine(const char* caption, const char* text)
{
    std::string line = caption ? caption : "";
    line += ": ";
    std::string part;
    bool first = true;
    for (const char* p = text ? text : "";; ++p) {
        if (*p == '\n' || *p == '\0') {
            if (!part.empty()) {
                line += first ? "" : " | ";
                line += part;
                first = false;
                part.clear();
            }
            if (*p == '\0') {
                break;
            }
        } else if (*p != '\r') {
            part += *p;
        }
    }
    return line;
}

} // namespace

void PrepareWindowPresentation()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
}

// ---- MenuBarStrip ------------------------------------------------------------------------------

// The bar below the drawing area: the three drop-downs (Test hidden unless asked for), a
// separator, the pause check button, a separator and the exit button.
class MenuBarStrip final : public QWidget {
public:
    MenuBarStrip(MainWindow& window, const QFont& font, bool showTest)
        : QWidget(&window), font_(font)
    {
        setObjectName(QStringLiteral("menuBar"));
        setAttribute(Qt::WA_StyledBackground);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);

        auto addDropDown = [&](const char* label, int commandId, const MenuItem* items,
                               size_t count) {
            auto* button = new QToolButton(this);
            button->setText(QString::fromLatin1(label));
            button->setProperty("commandId", commandId);
            button->setPopupMode(QToolButton::InstantPopup);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            auto* menu = new QMenu(button);
            for (size_t i = 0; i < count; ++i) {
                if (items[i].id == 0) {
                    menu->addSeparator();
                    continue;
                }
                QAction* action = menu->addAction(QString::fromLatin1(items[i].text));
                action->setData(items[i].id);
                const int id = items[i].id;
                if (const QKeySequence key = ItemShortcut(id); !key.isEmpty()) {
                    // Shown in the menu; the window holds the action too, so that the key
                    // works with the menu closed.
                    action->setShortcut(key);
                    window.addAction(action);
                }
                QObject::connect(action, &QAction::triggered, &window,
                                 [&window, id] { window.handleCommand(id); });
            }
            button->setMenu(menu);
            button->installEventFilter(this);
            menu->installEventFilter(this);
            FitWidthToItems(menu);
            layout->addWidget(button);
            dropDowns_.push_back(button);
            menus_.push_back(menu);
            return button;
        };
        // The mnemonics (Alt+I, Alt+H, Alt+T) open the drop-downs from the keyboard.
        addDropDown("&Instrument", services::kCmdInstrumentMenu, kInstrumentItems,
                    std::size(kInstrumentItems));
        addDropDown("&Help", services::kCmdHelpMenu, kHelpItems, std::size(kHelpItems));
        addDropDown("&Test", services::kCmdTestMenu, kTestItems.data(), kTestItems.size())
            ->setVisible(showTest);

        addSeparator(layout);
        pause_ =
            addImageButton(layout, kPauseImage, services::kCmdPause, ButtonKind::Check, window);
        addSeparator(layout);
        exit_ = addImageButton(layout, kExitImage, services::kCmdExit, ButtonKind::Push, window);
        layout->addStretch(1);
    }

    // A drop-down of the desktop's own after the Instrument one (it takes the bar's look and
    // scale like the others, and has no command id: its entries act by themselves).
    QToolButton* insertDropDown(const QString& label, QMenu* menu)
    {
        auto* button = new QToolButton(this);
        button->setText(label);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMenu(menu);
        button->installEventFilter(this);
        menu->installEventFilter(this);
        FitWidthToItems(menu); // after the owner's own aboutToShow, which may list its items
        static_cast<QHBoxLayout*>(layout())->insertWidget(1 + int(extraDropDowns_.size()), button);
        extraDropDowns_.push_back(button);
        return button;
    }

    // A widget of the desktop's own at the bar's right end, told the bar's scale with the rest.
    void addTail(QWidget* widget, std::function<void(int)> scaleTo)
    {
        widget->setParent(this);
        layout()->addWidget(widget);
        tails_.emplace_back(widget, std::move(scaleTo));
    }

    QMenu* menu(int index) const { return menus_[index]; }
    QToolButton* dropDown(int index) const { return dropDowns_[index]; }

    // The visible drop-downs in the bar's order.
    std::vector<QToolButton*> shownDropDowns() const
    {
        std::vector<QToolButton*> shown;
        for (int i = 0; i < layout()->count(); ++i) {
            auto* button = qobject_cast<QToolButton*>(layout()->itemAt(i)->widget());
            if (button && button->menu() && !button->isHidden()) {
                shown.push_back(button);
            }
        }
        return shown;
    }

    // Opens the drop-down's menu as a click would, with its first item selected (for the
    // keyboard); returns when the menu has closed. The item is looked up once the menu is up:
    // a menu may rebuild its items as it opens (the Input menu lists the devices afresh), and
    // an item taken before would be gone by then.
    static void OpenFromKeyboard(QToolButton* button)
    {
        QMenu* menu = button->menu();
        QTimer::singleShot(0, menu, [menu] {
            const QList<QAction*> actions = menu->actions();
            const auto first = std::find_if(actions.begin(), actions.end(), [](QAction* a) {
                return !a->isSeparator() && a->isEnabled();
            });
            if (first != actions.end()) {
                menu->setActiveAction(*first);
            }
        });
        button->showMenu();
    }

protected:
    // A drop-down's mnemonic (Alt+I) opens its menu as F10 does, with the first item selected;
    // Left and Right in an open menu go to the drop-down beside it, as in a menu bar.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Shortcut) {
            auto* button = qobject_cast<QToolButton*>(watched);
            if (!button || !button->menu() || static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
                return false;
            }
            OpenFromKeyboard(button);
            return true;
        }
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu || event->type() != QEvent::KeyPress) {
            return false;
        }
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Left && key != Qt::Key_Right) {
            return false;
        }
        // Right on an item with a submenu (Instrument's Temperament) opens that submenu, as
        // menus do; Left inside it closes it, the submenu being no drop-down of the bar.
        if (key == Qt::Key_Right && menu->activeAction() && menu->activeAction()->menu()) {
            return false;
        }
        const std::vector<QToolButton*> shown = shownDropDowns();
        const auto at = std::find_if(shown.begin(), shown.end(),
                                     [menu](QToolButton* b) { return b->menu() == menu; });
        if (at == shown.end() || shown.size() < 2) {
            return false;
        }
        const auto index = static_cast<size_t>(at - shown.begin());
        const size_t next = key == Qt::Key_Right ? (index + 1) % shown.size()
                                                 : (index + shown.size() - 1) % shown.size();
        QToolButton* target = shown[next];
        menu->close();
        QTimer::singleShot(0, target, [target] { OpenFromKeyboard(target); });
        return true;
    }

public:
    QToolButton* pauseButton() const { return pause_; }
    QToolButton* exitButton() const { return exit_; }

    // Sizes, fonts and images for the scale s.
    // Sizes, fonts and images for the window's scale: deviceScale device pixels per picture
    // pixel on a screen of ratio device pixels per logical pixel (the widgets' own unit). The
    // images are made at the device's resolution, so they stay crisp at any ratio.
    void applyScale(int deviceScale, qreal ratio)
    {
        const qreal k = deviceScale / ratio;
        const auto px = [k](int n) { return std::max(1, qRound(n * k)); };
        QFont font = font_;
        font.setPixelSize(px(kBarFontPixels));
        for (const auto* buttons : {&dropDowns_, &extraDropDowns_}) {
            for (QToolButton* button : *buttons) {
                button->setFont(font);
                button->setFixedHeight(px(kMenuBarHeight));
            }
        }
        for (QMenu* menu : menus_) {
            menu->setFont(font);
        }
        for (QToolButton* button : extraDropDowns_) {
            button->menu()->setFont(font);
        }
        const int imageSize = kButtonImageSize * deviceScale;
        for (QToolButton* button : {pause_, exit_}) {
            const int image = button == pause_ ? kPauseImage : kExitImage;
            QPixmap pixmap = QPixmap::fromImage(ButtonImage(image).scaled(
                imageSize, imageSize, Qt::IgnoreAspectRatio, Qt::FastTransformation));
            pixmap.setDevicePixelRatio(ratio);
            button->setIcon(QIcon(pixmap));
            button->setIconSize(QSize(px(kButtonImageSize), px(kButtonImageSize)));
            button->setFixedSize(px(kButtonImageSize + 2), px(kMenuBarHeight));
        }
        for (QFrame* separator : separators_) {
            separator->setFixedSize(px(3), px(kMenuBarHeight));
        }
        setStyleSheet(
            QStringLiteral("#menuBar { background: #303030; }"
                           "QToolButton { color: #ffffff; background: transparent; border: none;"
                           " padding: 0px %1px; }"
                           "QToolButton:checked { background: #606060; }"
                           "QToolButton:pressed { background: #505050; }"
                           "QToolButton::menu-indicator { image: none; width: 0px; }"
                           "QFrame#barSeparator { background: #303030;"
                           " border-left: %2px solid #808080; }")
                .arg(px(1))
                .arg(px(1)));
        for (const auto& [widget, scaleTo] : tails_) {
            scaleTo(px(1));
        }
    }

private:
    // The style places a large font's item text further right than it sizes the menu for (by
    // about the font's size less 28 pixels), so at scale 3 the widest item would be cut short
    // ("No inpu...working"): each time the menu opens it gets one font size of room more.
    static void FitWidthToItems(QMenu* menu)
    {
        QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
            menu->setMinimumWidth(0);
            menu->setMinimumWidth(menu->sizeHint().width() + QFontInfo(menu->font()).pixelSize());
        });
    }

    void addSeparator(QHBoxLayout* layout)
    {
        auto* separator = new QFrame(this);
        separator->setObjectName(QStringLiteral("barSeparator"));
        layout->addWidget(separator);
        separators_.push_back(separator);
    }

    // A check button stays down until pressed again (pause); a push button acts once (quit).
    enum class ButtonKind { Check, Push };
    QToolButton* addImageButton(QHBoxLayout* layout, int image, int commandId, ButtonKind kind,
                                MainWindow& window)
    {
        const bool checkable = kind == ButtonKind::Check;
        auto* button = new QToolButton(this);
        button->setProperty("commandId", commandId);
        button->setProperty("image", image);
        button->setCheckable(checkable);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(checkable ? QStringLiteral("Pause: hold the reading (Space)")
                                     : QStringLiteral("Quit (Ctrl+Q)"));
        // The button's own check toggles on the click; the command then flips the engine's flag.
        QObject::connect(button, &QToolButton::clicked, &window,
                         [&window, commandId] { window.handleCommand(commandId); });
        layout->addWidget(button);
        return button;
    }

    QFont font_;
    std::vector<std::pair<QWidget*, std::function<void(int)>>> tails_;
    std::vector<QToolButton*> dropDowns_;
    std::vector<QToolButton*> extraDropDowns_;
    std::vector<QMenu*> menus_;
    std::vector<QFrame*> separators_;
    QToolButton* pause_ = nullptr;
    QToolButton* exit_ = nullptr;
};

// ---- MainWindow --------------------------------------------------------------------------------

MainWindow::MainWindow(QtBlitBuf& blitBuf, const WindowConfig& config, QWidget* parent)
    : QWidget(parent), blitBuf_(blitBuf), config_(config)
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
    bar_ = new MenuBarStrip(*this, barFont, config.diagnostics);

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
        return WebBrowserConfigured() && QDesktopServices::openUrl(url);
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
    connect(menuKey, &QShortcut::activated, this, [this] {
        const std::vector<QToolButton*> shown = bar_->shownDropDowns();
        if (!shown.empty()) {
            MenuBarStrip::OpenFromKeyboard(shown.front());
        }
    });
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
    canvas_->forgetShown();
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
    return bar_->menu(static_cast<int>(id));
}
QToolButton* MainWindow::menuButton(MenuId id) const
{
    return bar_->dropDown(static_cast<int>(id));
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

// -- Shell services --

void MainWindow::printLine(std::FILE* stream, const char* caption, const char* text)
{
    // The text may quote a file or device name: escaped, so that the line stays one line.
    const std::string line = common::PrintableText(OneLine(caption, text));
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
}

void MainWindow::noticeBox(const char* caption, const char* text)
{
    const bool error = caption && std::string_view(caption) == "Error";
    if (config_.headless) {
        printLine(error ? config_.err : config_.out, caption, text);
        return;
    }
    if (error) {
        showErrorBox(QString::fromLatin1(text ? text : ""));
        return;
    }
    showModalBox(QMessageBox::Information, caption, text);
}

void MainWindow::warningBox(const char* caption, const char* text)
{
    if (config_.headless) {
        printLine(config_.err, caption, text);
        return;
    }
    showModalBox(QMessageBox::Warning, caption, text);
}

void MainWindow::showModalBox(QMessageBox::Icon icon, const char* caption, const char* text)
{
    QMessageBox box(icon, QString::fromLatin1(caption ? caption : ""),
                    QString::fromLatin1(text ? text : ""), QMessageBox::Ok, this);
    WidenToTitle(box);
    box.exec();
}

// A modal box here would stop the loop until dismissed: a capture reopen that fails once while
// the sound server is away would then hold every later reopen, and the start-up's "no audio
// output" box every control command.
void MainWindow::showErrorBox(const QString& text)
{
    for (QMessageBox* open : errorBoxes()) {
        if (open->text() == text) {
            return;
        }
    }
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), text,
                                QMessageBox::Ok, this);
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    errorBoxes_.emplace_back(box);
    // A box centres itself over the window as it is shown; at start-up the window manager may
    // not have placed the window yet, and the box would land in a corner of the screen. So it
    // waits for the window's first exposure (or a second, should none come).
    if (windowHandle() && windowHandle()->isExposed()) {
        box->show();
        return;
    }
    heldBoxes_.emplace_back(box);
    QTimer::singleShot(kHeldBoxWaitMs, this, [this] { showHeldBoxes(); });
}

void MainWindow::showHeldBoxes()
{
    const std::vector<QPointer<QMessageBox>> held = std::move(heldBoxes_);
    heldBoxes_.clear();
    for (const QPointer<QMessageBox>& box : held) {
        if (box) {
            box->show();
        }
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && !heldBoxes_.empty() &&
        windowHandle()->isExposed()) {
        QTimer::singleShot(0, this, [this] { showHeldBoxes(); });
    }
    return QWidget::eventFilter(watched, event);
}

std::vector<QMessageBox*> MainWindow::errorBoxes() const
{
    std::vector<QMessageBox*> open;
    for (const QPointer<QMessageBox>& box : errorBoxes_) {
        const bool held = std::find(heldBoxes_.begin(), heldBoxes_.end(), box) != heldBoxes_.end();
        if (box && (box->isVisible() || held)) {
            open.push_back(box.data());
        }
    }
    return open;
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

// On X, Qt keeps the input it held back aside and takes it from there only when an X event comes
// in during a turn that takes input: with a still picture (a dead input, the capture restart's
// waits) a key pressed meanwhile would wait for a mouse move. So after such a tick the loop
// changes a property of its own window and turns until the server's word of it is in, which
// brings the held input with it.
void MainWindow::releaseHeldInput()
{
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !isVisible()) {
        return;
    }
    if (nudgeAtom_ == 0) {
        static constexpr char kName[] = "_ZARVIO_LOOP_TURN";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
        if (!reply) {
            return;
        }
        nudgeAtom_ = reply->atom;
        std::free(reply);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    const uint32_t value = 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(winId()),
                        nudgeAtom_, XCB_ATOM_CARDINAL, 32, 1, &value);
    xcb_flush(connection);
    nudgeSeen_ = false;
    // Turns as the loop's own, so that a menu the held input opens still has the ticker; the
    // word comes within a millisecond or so, and the wait is bounded should it never come.
    QElapsedTimer waited;
    waited.start();
    while (!nudgeSeen_ && !quitRequested_ && waited.elapsed() < kHeldInputWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!nudgeSeen_) {
            QThread::msleep(1);
        }
    }
#endif
}

bool MainWindow::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
#if QT_CONFIG(xcb)
    if (eventType == "xcb_generic_event_t") {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == nudgeAtom_) {
            nudgeSeen_ = true;
        }
    }
#else
    static_cast<void>(eventType);
    static_cast<void>(message);
#endif
    return false;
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
    if (canvas_->painting()) {
        return;
    }
    canvas_->presented(x, y, w, h);
}

// -- Commands, taps, activation --

void MainWindow::handleCommand(int id)
{
    switch (id) {
    case services::kCmdQuitAccelerator:
        setActive(false); // the engine pauses its output before the window goes
        close();
        quit();
        return;
    case services::kCmdAbout:
        showAbout();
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
    // The mode in the title: the desktop's task bar and window list show it. Asked after every
    // tick, so the title is built only when the mode changed.
    if (!titledMode_ || *titledMode_ != status.mode || titledNote_ != titleNote_) {
        titledMode_ = status.mode;
        titledNote_ = titleNote_;
        QString title = status.mode.empty() ? QStringLiteral("Zarvio")
                                            : QString::fromUtf8("Zarvio \u2014 ") +
                                                  QString::fromLatin1(status.mode.c_str());
        if (!titleNote_.isEmpty()) {
            title += QString::fromUtf8(" \u2014 ") + titleNote_;
        }
        setWindowTitle(title);
    }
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
        windowHandle()->installEventFilter(this); // its exposure shows the held error boxes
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

void MainWindow::showAbout()
{
    if (config_.headless) {
        printLine(config_.out, kAboutCaption, kAboutVersion);
        return;
    }
    QDialog dialog(this);
    dialog.setWindowTitle(QString::fromLatin1(kAboutCaption));
    auto* layout = new QVBoxLayout(&dialog);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(&dialog);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    top->addWidget(icon);
    top->addWidget(new QLabel(QString::fromLatin1(kAboutVersion), &dialog), 1);
    layout->addLayout(top);
    layout->addWidget(new QLabel(QStringLiteral("A chromatic tuner: play or sing a note and see "
                                                "how far it lies from the nearest target."),
                                 &dialog));
    layout->itemAt(1)->widget()->setProperty("wordWrap", true);
    auto* done = new QPushButton(QStringLiteral("Done"), &dialog);
    done->setDefault(true);
    QObject::connect(done, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(done, 0, Qt::AlignRight);
    dialog.exec();
}

QUrl MainWindow::ManualUrl()
{
    const QString installed =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/zarvio/manual.html");
    const QString source = QStringLiteral(ZARVIO_SOURCE_DIR "/docs/manual.html");
    QString path = QFileInfo::exists(installed) ? installed : source;
    if (!QFileInfo::exists(path)) {
        path = installed;
    }
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    url.setFragment(QStringLiteral("Main_Contents"));
    return url;
}

// Whether a web browser can show the page: $BROWSER names one, or xdg-open is there and the
// desktop has a handler for HTML pages (xdg-open is started detached, so its failure to find a
// browser would not be seen).
bool MainWindow::WebBrowserConfigured()
{
    if (!qEnvironmentVariableIsEmpty("BROWSER")) {
        return true;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
        return false;
    }
    const QString mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (mime.isEmpty()) {
        return true; // no way to tell: xdg-open may know one
    }
    QProcess query;
    query.start(mime,
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    if (!query.waitForFinished(2000)) {
        query.kill();
        query.waitForFinished(1000);
        return true;
    }
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

void MainWindow::openManual()
{
    const QUrl url = ManualUrl();
    if (config_.headless) {
        const QByteArray text = url.toString().toLocal8Bit();
        printLine(config_.out, "Manual", text.constData());
        return;
    }
    if (!urlOpener_(url)) {
        showManualWindow(url);
    }
}

// The manual in a window of the program's own, for a desktop without a web browser: Qt's text
// browser reads the HTML page, follows its anchors and hands outside links to the desktop.
void MainWindow::showManualWindow(const QUrl& url)
{
    if (!manualWindow_) {
        auto* window = new QWidget(this, Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Zarvio Manual"));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* browser = new QTextBrowser(window);
        browser->setOpenExternalLinks(true);
        layout->addWidget(browser);
        for (const QKeySequence& key :
             {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
            auto* closeKey = new QShortcut(key, window);
            connect(closeKey, &QShortcut::activated, window, &QWidget::close);
        }
        const QScreen* screen = this->screen();
        const QSize room = screen ? screen->availableGeometry().size() : QSize(800, 900);
        window->resize(std::min(720, room.width() * 9 / 10), std::min(900, room.height() * 9 / 10));
        manualWindow_ = browser;
    }
    if (!QFileInfo::exists(url.toLocalFile())) {
        manualWindow_->setHtml(QStringLiteral("<p>The manual is not installed here: %1</p>")
                                   .arg(url.toLocalFile().toHtmlEscaped()));
    } else {
        manualWindow_->setSource(url);
    }
    QWidget* window = manualWindow_->window();
    window->show();
    window->raise();
    window->activateWindow();
}

QTextBrowser* MainWindow::manualWindow() const
{
    return manualWindow_.data();
}

// -- The loop --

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
            releaseHeldInput();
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
