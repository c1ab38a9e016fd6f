// The benchmark process's one QApplication, shared by every Qt benchmark: a widget application,
// since the presentation benchmarks show the real window. It runs on the platform the
// environment names (tools/bench_report.sh names xcb on a private Xvfb), offscreen when none is
// named. It lives until the process ends.
#pragma once

#include "platform/qt/MainWindow.h"

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QString>

namespace benchqt {

inline void EnsureQtApplication()
{
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    platform::PrepareWindowPresentation(); // as the tuner's own window reaches the screen
    static int argc = 1;
    static char name[] = "tuner_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    static_cast<void>(app);
}

// The platform the application runs on, as the rows of the report name it; the X server is
// the one TUNER_BENCH_X_SERVER names (tools/bench_report.sh: "private Xvfb"), else the display.
inline QString PlatformLabel()
{
    const QString name = QGuiApplication::platformName();
    if (name == QStringLiteral("xcb")) {
        const QByteArray server = qgetenv("TUNER_BENCH_X_SERVER");
        return QStringLiteral("xcb on ") +
               (server.isEmpty()
                    ? QStringLiteral("X display ") + QString::fromLocal8Bit(qgetenv("DISPLAY"))
                    : QString::fromLocal8Bit(server));
    }
    if (name == QStringLiteral("offscreen")) {
        return QStringLiteral("offscreen: no X server");
    }
    return name;
}

} // namespace benchqt
