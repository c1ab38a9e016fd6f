// The window's boxes and their headless lines; see MessageBoxes.h.
#include "platform/qt/MessageBoxes.h"

#include "common/PrintableText.h"
#include "resources/Bitmaps.h"

#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

namespace {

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

MessageBoxes::MessageBoxes(QWidget& window, bool headless, std::FILE* out, std::FILE* err)
    : window_(window), headless_(headless), out_(out), err_(err)
{
}

void MessageBoxes::printLine(std::FILE* stream, const char* caption, const char* text)
{
    // The text may quote a file or device name: escaped, so that the line stays one line.
    const std::string line = common::PrintableText(OneLine(caption, text));
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
}

void MessageBoxes::printNotice(const char* caption, const char* text)
{
    printLine(out_, caption, text);
}

void MessageBoxes::notice(const char* caption, const char* text)
{
    const bool error = caption && std::string_view(caption) == "Error";
    if (headless_) {
        printLine(error ? err_ : out_, caption, text);
        return;
    }
    if (error) {
        showErrorBox(QString::fromLatin1(text ? text : ""));
        return;
    }
    showModalBox(QMessageBox::Information, caption, text);
}

void MessageBoxes::warning(const char* caption, const char* text)
{
    if (headless_) {
        printLine(err_, caption, text);
        return;
    }
    showModalBox(QMessageBox::Warning, caption, text);
}

void MessageBoxes::showModalBox(QMessageBox::Icon icon, const char* caption, const char* text)
{
    QMessageBox box(icon, QString::fromLatin1(caption ? caption : ""),
                    QString::fromLatin1(text ? text : ""), QMessageBox::Ok, &window_);
    WidenToTitle(box);
    box.exec();
}

// A modal box here would stop the loop until dismissed: a capture reopen that fails once while
// the sound server is away would then hold every later reopen, and the start-up's "no audio
// output" box every control command.
void MessageBoxes::showErrorBox(const QString& text)
{
    for (QMessageBox* open : errorBoxes()) {
        if (open->text() == text) {
            return;
        }
    }
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), text,
                                QMessageBox::Ok, &window_);
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    errorBoxes_.emplace_back(box);
    // A box centres itself over the window as it is shown; at start-up the window manager may
    // not have placed the window yet, and the box would land in a corner of the screen. So it
    // waits for the window's first exposure (or a second, should none come).
    if (window_.windowHandle() && window_.windowHandle()->isExposed()) {
        box->show();
        return;
    }
    heldBoxes_.emplace_back(box);
    QTimer::singleShot(kHeldBoxWaitMs, this, [this] { showHeldBoxes(); });
}

void MessageBoxes::showHeldBoxes()
{
    const std::vector<QPointer<QMessageBox>> held = std::move(heldBoxes_);
    heldBoxes_.clear();
    for (const QPointer<QMessageBox>& box : held) {
        if (box) {
            box->show();
        }
    }
}

void MessageBoxes::watchExposure(QWindow* window)
{
    window->installEventFilter(this);
}

bool MessageBoxes::eventFilter(QObject* watched, QEvent* event)
{
    QWindow* handle = window_.windowHandle();
    if (watched == handle && event->type() == QEvent::Expose && !heldBoxes_.empty() &&
        handle->isExposed()) {
        QTimer::singleShot(0, this, [this] { showHeldBoxes(); });
    }
    return QObject::eventFilter(watched, event);
}

std::vector<QMessageBox*> MessageBoxes::errorBoxes() const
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

void MessageBoxes::about()
{
    if (headless_) {
        printLine(out_, kAboutCaption, kAboutVersion);
        return;
    }
    QDialog dialog(&window_);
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

} // namespace platform
