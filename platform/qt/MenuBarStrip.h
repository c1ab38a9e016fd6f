// MenuBarStrip: the bar below the drawing area: the Instrument, Help and Test drop-downs (Test
// hidden unless asked for), a separator, the pause check button, a separator and the exit
// button, then what the desktop adds (an Input drop-down after Instrument, the level meter at
// the right end). It sizes its fonts, images and buttons for the window's scale; its keys are
// MenuKeys'. Commands go to the window's command table. GUI thread only.
#pragma once

#include "platform/qt/MenuKeys.h"

#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

class QFrame;
class QHBoxLayout;
class QMenu;
class QToolButton;

namespace platform {

class MenuBarStrip final : public QWidget {
public:
    // The bar's drop-downs, in the order of the bar.
    enum class DropDown { Instrument, Help, Test };

    // window: the bar's parent, which also holds the items' keys so that they work with the
    // menus closed; command: what an item or a button does, by its command id.
    MenuBarStrip(QWidget& window, const QFont& font, bool showTest,
                 std::function<void(int id)> command);

    // A drop-down of the desktop's own after the Instrument one (it takes the bar's look and
    // scale like the others, and has no command id: its entries act by themselves). The bar owns
    // the button, the menu stays the caller's.
    QToolButton* insertDropDown(const QString& label, QMenu* menu);
    // A widget of the desktop's own at the bar's right end, told the bar's scale with the rest.
    void addTail(QWidget* widget, std::function<void(int)> scaleTo);

    QMenu* menu(DropDown which) const { return menus_[static_cast<size_t>(which)]; }
    QToolButton* dropDown(DropDown which) const { return dropDowns_[static_cast<size_t>(which)]; }
    QToolButton* pauseButton() const { return pause_; }
    QToolButton* exitButton() const { return exit_; }
    // The keyboard's way through the drop-downs (F10, the mnemonics, Left and Right).
    MenuKeys& keys() { return keys_; }

    // Sizes, fonts and images for the window's scale: deviceScale device pixels per picture
    // pixel on a screen of ratio device pixels per logical pixel (the widgets' own unit). The
    // images are made at the device's resolution, so they stay crisp at any ratio.
    void applyScale(int deviceScale, qreal ratio);

private:
    // A check button stays down until pressed again (pause); a push button acts once (quit).
    enum class ButtonKind { Check, Push };

    void addSeparator(QHBoxLayout* layout);
    QToolButton* addImageButton(QHBoxLayout* layout, int image, int commandId, ButtonKind kind);

    QFont font_;
    std::function<void(int)> command_;
    MenuKeys keys_;
    std::vector<std::pair<QWidget*, std::function<void(int)>>> tails_;
    std::vector<QToolButton*> dropDowns_;
    std::vector<QToolButton*> extraDropDowns_;
    std::vector<QMenu*> menus_;
    std::vector<QFrame*> separators_;
    QToolButton* pause_ = nullptr;
    QToolButton* exit_ = nullptr;
};

} // namespace platform
