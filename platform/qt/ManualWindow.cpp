// The manual's own window and its address; see ManualWindow.h.
#include "platform/qt/ManualWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeySequence>
#include <QProcess>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#ifndef ZARVIO_SOURCE_DIR
#define ZARVIO_SOURCE_DIR ""
#endif

namespace platform {

// With neither page on disk the address still names the installed one, so a URL comes back in
// every case and show() decides what to do with it.
QUrl ManualWindow::Url()
{
    const QString installed =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/zarvio/manual.html");
    const QString source = QStringLiteral(ZARVIO_SOURCE_DIR "/docs/manual.html");
    QString path = QFileInfo::exists(installed) ? installed : source;
    if (!QFileInfo::exists(path)) {
        path = installed;
    }
    // The page is made a file URL first and the fragment is set apart from it, because
    // fromLocalFile would take a "#" in its argument as part of the file's name.
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    url.setFragment(QStringLiteral("Main_Contents"));
    return url;
}

// Whether a web browser can show the page: $BROWSER names one, or xdg-open is there and the
// desktop has a handler for HTML pages (xdg-open is started detached, so its failure to find a
// browser would not be seen).
bool ManualWindow::WebBrowserConfigured()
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
    // This blocks the GUI thread for at most about two seconds, plus one more to reap the killed
    // process. A query that fails to start also lands here. No answer counts as "perhaps", so the
    // result is true, as when xdg-mime is absent.
    if (!query.waitForFinished(2000)) {
        query.kill();
        query.waitForFinished(1000);
        return true;
    }
    // An answer of white space alone, such as a bare newline, means that no handler is set.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

void ManualWindow::show(const QUrl& url)
{
    // WA_DeleteOnClose destroys the window with its browser, and the QPointer then turns null by
    // itself. So a closed manual is built anew here, while an open one is reused with its size and
    // place.
    if (!browser_) {
        auto* window = new QWidget(&owner_, Qt::Window);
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
            QObject::connect(closeKey, &QShortcut::activated, window, &QWidget::close);
        }
        const QScreen* screen = owner_.screen();
        const QSize room = screen ? screen->availableGeometry().size() : QSize(800, 900);
        // Nine tenths of the screen cap the preferred 720 x 900: a room of 1366 x 768 gives
        // min(720, 1229) by min(900, 691), so 720 x 691.
        window->resize(std::min(720, room.width() * 9 / 10), std::min(900, room.height() * 9 / 10));
        browser_ = browser;
    }
    // toLocalFile leaves the fragment out, so the test is on the file itself. The path is escaped
    // below because it goes into HTML, where a "<" or "&" in a directory name would be read as
    // markup.
    if (!QFileInfo::exists(url.toLocalFile())) {
        browser_->setHtml(QStringLiteral("<p>The manual is not installed here: %1</p>")
                              .arg(url.toLocalFile().toHtmlEscaped()));
    } else {
        browser_->setSource(url);
    }
    QWidget* window = browser_->window();
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace platform
