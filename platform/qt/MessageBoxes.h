// MessageBoxes: the window's boxes: notices (modal), warnings (modal, with the warning icon),
// errors (shown without blocking, each text once) and the About box; in a headless run each is
// one line on a stream instead. An error box asked for before the window is first exposed waits
// for that exposure, so that it is centred over the placed window. Owned by the window, whose
// widget is the boxes' parent. GUI thread only.
#pragma once

#include "common/Version.h"

#include <QIcon>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdio>
#include <vector>

class QWidget;
class QWindow;

namespace platform {

inline constexpr const char* kAboutCaption = "About Zarvio";
inline constexpr const char* kAboutVersion = "Zarvio " ZARVIO_VERSION;

// The program's icon at the sizes the resources hold: the window's and the About box's.
QIcon ProgramIcon();

class MessageBoxes final : public QObject {
public:
    // headless: notices and the About box go to out, warnings and errors to err, as lines.
    MessageBoxes(QWidget& window, bool headless, std::FILE* out, std::FILE* err);

    // A notice box, or with the caption "Error" an error box (see the window's noticeBox).
    void notice(const char* caption, const char* text);
    // A failure the user can act on, captioned by what failed.
    void warning(const char* caption, const char* text);
    // "Zarvio <version>" with the icon and a line on what the program does, until Done.
    void about();
    // One line on the notice stream, as a headless run says what a window would show.
    void printNotice(const char* caption, const char* text);

    // The error boxes on the screen (shown without blocking), oldest first, with those waiting
    // for the window to be placed.
    std::vector<QMessageBox*> errorBoxes() const;
    // The window's native window, once it exists: its first exposure shows the held error boxes.
    void watchExposure(QWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void printLine(std::FILE* stream, const char* caption, const char* text);
    void showModalBox(QMessageBox::Icon icon, const char* caption, const char* text);
    void showErrorBox(const QString& text);
    void showHeldBoxes();

    static constexpr int kHeldBoxWaitMs = 1000;

    QWidget& window_;
    bool headless_;
    std::FILE* out_;
    std::FILE* err_;
    std::vector<QPointer<QMessageBox>> errorBoxes_;
    std::vector<QPointer<QMessageBox>> heldBoxes_; // until the window is first exposed
};

} // namespace platform
