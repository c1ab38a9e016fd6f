// The window's title; see WindowTitle.h.
#include "platform/qt/WindowTitle.h"

#include <QWidget>

namespace platform {

void WindowTitle::show(const std::string& mode)
{
    // titledMode_ holds no value until the first call, so that call sets a title even when mode
    // and note are both empty; a plain empty string would look already shown.
    if (titledMode_ && *titledMode_ == mode && titledNote_ == note_) {
        return;
    }
    titledMode_ = mode;
    titledNote_ = note_;
    QString title = mode.empty()
                        ? QStringLiteral("Zarvio")
                        : QString::fromUtf8("Zarvio \u2014 ") + QString::fromLatin1(mode.c_str());
    if (!note_.isEmpty()) {
        title += QString::fromUtf8(" \u2014 ") + note_;
    }
    window_.setWindowTitle(title);
}

} // namespace platform
