// The bar below the drawing area; see MenuBarStrip.h.
//
// Sections:
//   ---- the items
//   ---- the bar
#include "platform/qt/MenuBarStrip.h"

#include "platform/qt/WindowGeometry.h"
#include "resources/Bitmaps.h"
#include "services/CommandIds.h"

#include <QFontInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace platform {

// ---------------------------------------------------------------- the items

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
    // One element more than there are commands, all value-initialised: the copy leaves the last
    // one at id 0 with a null text, which the constructor turns into the closing separator.
    std::array<MenuItem, std::size(services::kTestMenuCommands) + 1> items{};
    std::copy(std::begin(services::kTestMenuCommands), std::end(services::kTestMenuCommands),
              items.begin());
    return items;
}();

// The keys of menu items, shown beside them in the menus: the instrument modes, Info, About.
QKeySequence ItemShortcut(int id)
{
    // An id without a key yields an empty sequence, and the constructor then gives the item no
    // shortcut and does not add it to the window.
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

// Image `index` of the four 16 x 16 button images of bitmap 114.
QImage ButtonImage(int index)
{
    // Returns a null image when the bitmap does not load or is too small to hold the cell. The
    // cells lie side by side, so index 1 needs a width of at least 32 and takes columns 16 to 31.
    resources::DecodedBitmap bitmap;
    if (!resources::LoadBitmap(resources::kButtonsBitmap, bitmap) ||
        bitmap.width < (index + 1) * kButtonImageSize || bitmap.height < kButtonImageSize) {
        return QImage();
    }
    QImage image(kButtonImageSize, kButtonImageSize, QImage::Format_RGB16);
    for (int y = 0; y < kButtonImageSize; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.scanLine(y));
        for (int x = 0; x < kButtonImageSize; ++x) {
            // Pixels are copied unconverted, 16 bits each, so the bitmap must already hold them in
            // the 5-6-5 layout of Format_RGB16. For index 1, the pixel at x 3, y 2 comes from 2 *
            // width + 19.
            row[x] =
                bitmap.pixels[static_cast<size_t>(y) * bitmap.width + index * kButtonImageSize + x];
        }
    }
    return image;
}

// The style places a large font's item text further right than it sizes the menu for (by
// about the font's size less 28 pixels), so at scale 3 the widest item would be cut short
// ("No inpu...working"): each time the menu opens it gets one font size of room more.
void FitWidthToItems(QMenu* menu)
{
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        // The old minimum is dropped first because the size hint takes it into account. Without
        // the reset a menu with a 36-pixel font would open 36 pixels wider each time.
        menu->setMinimumWidth(0);
        menu->setMinimumWidth(menu->sizeHint().width() + QFontInfo(menu->font()).pixelSize());
    });
}

} // namespace

// ---------------------------------------------------------------- the bar

MenuBarStrip::MenuBarStrip(QWidget& window, const QFont& font, bool showTest,
                           std::function<void(int id)> command)
    : QWidget(&window), font_(font), command_(std::move(command)), keys_(*this)
{
    // The name is what the "#menuBar" rule in applyScale's style sheet matches. A QWidget subclass
    // paints a style sheet's background only with WA_StyledBackground set.
    setObjectName(QStringLiteral("menuBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Builds one drop-down from an item table and appends its button and menu at the same index of
    // dropDowns_ and menus_. The calls below must keep the order of the DropDown enum, since
    // menu() and dropDown() use its value as that index.
    auto addDropDown = [&](const char* label, int commandId, const MenuItem* items, size_t count) {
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
            // A click in the menu and the key held by the window both trigger this one action, so
            // both end in the same command. The id is captured by value because the loop's
            // variables are gone by then.
            QObject::connect(action, &QAction::triggered, &window, [this, id] { command_(id); });
        }
        button->setMenu(menu);
        // This must come after setMenu: watch() also puts its filter on the button's menu and
        // reads it from the button.
        keys_.watch(button);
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
    // The Test drop-down is built even when it is not wanted and is merely hidden, so that its
    // place in dropDowns_ and menus_ stays valid. MenuKeys passes over hidden buttons.
    addDropDown("&Test", services::kCmdTestMenu, kTestItems.data(), kTestItems.size())
        ->setVisible(showTest);

    addSeparator(layout);
    pause_ = addImageButton(layout, kPauseImage, services::kCmdPause, ButtonKind::Check);
    addSeparator(layout);
    exit_ = addImageButton(layout, kExitImage, services::kCmdExit, ButtonKind::Push);
    // The stretch takes up the spare width and keeps the buttons at the left; a widget that
    // addTail appends comes after it and so sits at the right end.
    layout->addStretch(1);
}

QToolButton* MenuBarStrip::insertDropDown(const QString& label, QMenu* menu)
{
    // Font and height are not set here: applyScale gives them to the buttons in extraDropDowns_
    // and to their menus.
    auto* button = new QToolButton(this);
    button->setText(label);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMenu(menu);
    keys_.watch(button);
    FitWidthToItems(menu); // after the owner's own aboutToShow, which may list its items
    // Layout slot 0 is Instrument, so the first added drop-down goes to slot 1, the second to slot
    // 2, and they stand in the order they were added.
    static_cast<QHBoxLayout*>(layout())->insertWidget(1 + int(extraDropDowns_.size()), button);
    extraDropDowns_.push_back(button);
    return button;
}

void MenuBarStrip::addTail(QWidget* widget, std::function<void(int)> scaleTo)
{
    widget->setParent(this);
    layout()->addWidget(widget);
    // Only recorded here: the widget first hears its scale at the next applyScale.
    tails_.emplace_back(widget, std::move(scaleTo));
}

void MenuBarStrip::applyScale(int deviceScale, qreal ratio)
{
    // k is logical pixels per picture pixel, and px rounds a picture size to logical pixels. Scale
    // 2 at ratio 1.25 gives k = 1.6, so the 12-pixel font becomes 19 and a 16-pixel image 26. The
    // floor of 1 matters when k is under a half: scale 1 at ratio 3 would round a one-pixel line
    // to nothing.
    const qreal k = deviceScale / ratio;
    const auto px = [k](int n) { return std::max(1, qRound(n * k)); };
    // Each call starts from the font given to the constructor and from unscaled sizes, so repeated
    // calls do not build up rounding errors.
    QFont font = font_;
    font.setPixelSize(px(kBarFontPixels));
    for (const auto* buttons : {&dropDowns_, &extraDropDowns_}) {
        for (QToolButton* button : *buttons) {
            button->setFont(font);
            button->setFixedHeight(px(kMenuBarHeight));
        }
    }
    // Menus need the font set on them directly: they are windows of their own, and by default Qt
    // does not hand a parent's font down to windows.
    for (QMenu* menu : menus_) {
        menu->setFont(font);
    }
    for (QToolButton* button : extraDropDowns_) {
        button->menu()->setFont(font);
    }
    // The image is enlarged in device pixels by a whole factor without smoothing, so each picture
    // pixel becomes an even block. At scale 3 it is 48 pixels wide; marked with ratio 1.5 it
    // measures 32 logical pixels, the same as the icon size px(16) with k = 2.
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
    // The sheet is rebuilt on each call because the padding and the separator's line carry the
    // scale in them. The two arg calls fill %1 and then %2, both with one picture pixel.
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
        // The tails get k as a whole number of at least 1, so a fractional scale is rounded for
        // them: 1.6 arrives as 2.
        scaleTo(px(1));
    }
}

void MenuBarStrip::addSeparator(QHBoxLayout* layout)
{
    auto* separator = new QFrame(this);
    // The name ties the frame to the "QFrame#barSeparator" rule, which draws its line as a left
    // border; its size comes from applyScale.
    separator->setObjectName(QStringLiteral("barSeparator"));
    layout->addWidget(separator);
    separators_.push_back(separator);
}

QToolButton* MenuBarStrip::addImageButton(QHBoxLayout* layout, int image, int commandId,
                                          ButtonKind kind)
{
    const bool checkable = kind == ButtonKind::Check;
    auto* button = new QToolButton(this);
    button->setProperty("commandId", commandId);
    button->setProperty("image", image);
    button->setCheckable(checkable);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A focused Qt button takes Space as a click. Without focus, neither a mouse click nor Tab can
    // leave Space acting on the exit button instead of pausing.
    button->setFocusPolicy(Qt::NoFocus);
    // The tooltip follows the kind and not the command, so it fits only while pause is the bar's
    // one check button and exit its one push button.
    button->setToolTip(checkable ? QStringLiteral("Pause: hold the reading (Space)")
                                 : QStringLiteral("Quit (Ctrl+Q)"));
    // The button's own check toggles on the click; the command then flips the engine's flag.
    QObject::connect(button, &QToolButton::clicked, parentWidget(),
                     [this, commandId] { command_(commandId); });
    layout->addWidget(button);
    return button;
}

} // namespace platform
