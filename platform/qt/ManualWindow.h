// ManualWindow: the manual in a window of the program's own, for a desktop without a web
// browser: Qt's text browser reads the HTML page, follows its anchors and hands outside links to
// the desktop. Also where the manual is, and whether the desktop has a browser to show it with.
// GUI thread only.
#pragma once

#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

class QWidget;

namespace platform {

class ManualWindow {
public:
    // owner: the window the manual's window belongs to (it closes with it); not owned.
    explicit ManualWindow(QWidget& owner) : owner_(owner) {}

    // Opens the window at url (made the first time, raised after), or says that the page is not
    // installed when there is no file at url.
    void show(const QUrl& url);
    // The window's text browser, while it is open; null otherwise.
    QTextBrowser* browser() const { return browser_.data(); }

    // The manual's address: the installed page, else the source tree's, at #Main_Contents.
    static QUrl Url();
    // Whether the desktop has a web browser to show a local HTML page with.
    static bool WebBrowserConfigured();

private:
    QWidget& owner_;
    QPointer<QTextBrowser> browser_;
};

} // namespace platform
