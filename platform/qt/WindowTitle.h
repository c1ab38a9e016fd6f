// WindowTitle: the window's title, which the desktop's task bar and window list show: "Zarvio",
// then the mode the header shows, then a note of the desktop's own ("Zarvio — Guitar — ● 0:42"
// while a take records). Made anew only when the mode or the note changed. GUI thread only.
#pragma once

#include <QString>
#include <optional>
#include <string>

class QWidget;

namespace platform {

class WindowTitle {
public:
    // window: whose title this is; not owned.
    explicit WindowTitle(QWidget& window) : window_(window) {}

    // A note after the mode; empty: none. Shown at the next show().
    void setNote(const QString& note) { note_ = note; }
    // Titles the window with mode (its label; empty: no mode yet) and the note. Asked after
    // every tick and command.
    void show(const std::string& mode);

private:
    QWidget& window_;
    std::optional<std::string> titledMode_; // the mode the title was last made from
    QString note_;
    QString titledNote_; // the note the title was last made with
};

} // namespace platform
