// MenuKeys: the keyboard's way through the bar's drop-downs, as in a menu bar: F10 opens the first
// (openFirst), a drop-down's mnemonic (Alt+I) opens its menu as F10 does, with the first item
// selected, and Left and Right in an open menu go to the drop-down beside it. It watches the
// bar's buttons and menus as an event filter. GUI thread only.
#pragma once

#include <QObject>
#include <vector>

class QToolButton;
class QWidget;

namespace platform {

class MenuKeys final : public QObject {
public:
    // bar: the widget whose layout holds the drop-downs, in their order; not owned.
    explicit MenuKeys(QWidget& bar) : bar_(bar) {}

    // Watches a drop-down's button and its menu.
    void watch(QToolButton* button);
    // Opens the first visible drop-down, as F10 does; nothing when none is shown.
    void openFirst();

    // Opens the drop-down's menu as a click would, with its first item selected (for the
    // keyboard); returns when the menu has closed. The item is looked up once the menu is up:
    // a menu may rebuild its items as it opens (the Input menu lists the devices afresh), and
    // an item taken before would be gone by then.
    static void OpenFromKeyboard(QToolButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The visible drop-downs in the bar's order.
    std::vector<QToolButton*> shownDropDowns() const;

    QWidget& bar_;
};

} // namespace platform
