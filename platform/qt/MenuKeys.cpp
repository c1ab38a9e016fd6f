// The keyboard's way through the bar's drop-downs; see MenuKeys.h.
#include "platform/qt/MenuKeys.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QShortcutEvent>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <algorithm>

namespace platform {

void MenuKeys::watch(QToolButton* button)
{
    // The button's filter catches its mnemonic, the menu's filter the Left and Right keys. The
    // button must already have its menu, as the pointer is used without a test.
    button->installEventFilter(this);
    button->menu()->installEventFilter(this);
}

void MenuKeys::openFirst()
{
    const std::vector<QToolButton*> shown = shownDropDowns();
    if (!shown.empty()) {
        OpenFromKeyboard(shown.front());
    }
}

void MenuKeys::OpenFromKeyboard(QToolButton* button)
{
    QMenu* menu = button->menu();
    // The timer is set before showMenu because that call does not return until the menu closes. It
    // fires in the menu's own event loop, with the menu open and its entries already listed by any
    // aboutToShow handler. Having the menu as its context, it is dropped if the menu is destroyed.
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

bool MenuKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Shortcut) {
        auto* button = qobject_cast<QToolButton*>(watched);
        // An ambiguous mnemonic, shared by several widgets, is left to Qt's own handling.
        // Otherwise the event is consumed, since the button's default response would open the menu
        // without choosing its first item.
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
    // A menu that is not directly on the bar, or a bar with a single drop-down, has no neighbour
    // to move to, so the key stays with the menu.
    if (at == shown.end() || shown.size() < 2) {
        return false;
    }
    const auto index = static_cast<size_t>(at - shown.begin());
    // The step wraps at both ends. With three shown, Right from 2 gives 3 % 3 = 0 and Left from 0
    // gives (0 + 3 - 1) % 3 = 2; adding the size before subtracting keeps the unsigned index from
    // going below zero.
    const size_t next = key == Qt::Key_Right ? (index + 1) % shown.size()
                                             : (index + shown.size() - 1) % shown.size();
    QToolButton* target = shown[next];
    menu->close();
    // Opening is put off to the event loop because showMenu blocks: called here, it would hold up
    // this key event and the closing menu beneath it.
    QTimer::singleShot(0, target, [target] { OpenFromKeyboard(target); });
    return true;
}

std::vector<QToolButton*> MenuKeys::shownDropDowns() const
{
    std::vector<QToolButton*> shown;
    QLayout* layout = bar_.layout();
    // The layout gives the order on screen, added drop-downs included. The stretch has no widget
    // and the image buttons no menu, so both fall out. isHidden is true only for a button hidden
    // explicitly, so the list does not depend on the window being on the screen.
    for (int i = 0; layout && i < layout->count(); ++i) {
        auto* button = qobject_cast<QToolButton*>(layout->itemAt(i)->widget());
        if (button && button->menu() && !button->isHidden()) {
            shown.push_back(button);
        }
    }
    return shown;
}

} // namespace platform
