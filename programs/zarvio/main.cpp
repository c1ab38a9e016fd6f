// zarvio: the desktop tuner. Parses the command line, keeps to one copy per user, picks the
// devices (the microphone or a file played as one; the sound output or none when headless) and
// runs the window with the engine until it quits.
//
// Sections:
//   ---- the input choices
//   ---- main
#include "app/TunerEngine.h"
#include "common/ErrorCodes.h"
#include "common/PrintableText.h"
#include "common/Version.h"
#include "platform/posix/DesktopPreferences.h"
#include "platform/posix/FileSettingsStore.h"
#include "platform/posix/RealClock.h"
#include "platform/posix/WholeFile.h"
#include "platform/qt/QuitSignals.h"
#include "platform/qt/SingleInstance.h"
#include "platform/qt/WindowGeometry.h"
#include "platform/rtaudio/RtAudioDevices.h"
#include "platform/rtaudio/SoundSystemDevices.h"
#include "platform/sndfile/FileCaptureDevice.h"
#include "platform/virtual/NullOutputDevice.h"
#include "programs/zarvio/InputDeviceMenu.h"
#include "programs/zarvio/InputSwitch.h"
#include "programs/zarvio/Options.h"
#include "programs/zarvio/ShellProgram.h"
#include "programs/zarvio/TuningMenus.h"
#include "services/AudioFormat.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace {

// ---------------------------------------------------------------- the input choices

// The inputs the window offers, named as --list-devices prints them and chosen by the sound
// system's own id (the pulse server's source name), which is exact and lasts across runs.
std::vector<zarvio::InputChoice> InputChoices()
{
    std::vector<zarvio::InputChoice> choices;
    std::set<std::string> seen;
    for (const platform::AudioDeviceEntry& entry : platform::ListAudioDevices()) {
        if (entry.inputChannels > 0 && seen.insert(entry.name).second) {
            choices.push_back({entry.name, entry.id.empty() ? entry.name : entry.id});
        }
    }
    return choices;
}

// A remembered input is there by its id, or by its name (as --device takes it).
bool InputIsPresent(const std::string& key)
{
    const std::vector<zarvio::InputChoice> choices = InputChoices();
    return std::any_of(choices.begin(), choices.end(), [&](const zarvio::InputChoice& c) {
        return c.key == key || c.label == key;
    });
}

// ---------------------------------------------------------------- main

// Qt ends the program with exit(1) when the X server goes away ("The X11 connection broke"),
// from inside the loop: onDisplayLost stores what the run changed first, as a quit would.
std::function<void()> onDisplayLost;
QtMessageHandler qtMessages = nullptr;

void WatchQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (onDisplayLost && text.startsWith(QLatin1String("The X11 connection broke")) &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        const std::function<void()> store = std::move(onDisplayLost);
        onDisplayLost = nullptr;
        store();
    }
    if (qtMessages) {
        qtMessages(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    }
}

int Usage(const std::string& message)
{
    // The message may quote an argument: escaped, so that it stays one line.
    std::fprintf(stderr, "zarvio: %s\n%s", common::PrintableText(message).c_str(),
                 zarvio::UsageText().c_str());
    return zarvio::kUsageExitStatus;
}

} // namespace

int main(int argc, char** argv)
{
    // A sound server that goes away leaves a closed socket that libjack still writes to: a
    // failed write, which the devices handle, and not the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
    // A take that reaches the file size limit is a failed write, reported and kept as on a full
    // disk.
    std::signal(SIGXFSZ, SIG_IGN);
    const zarvio::ParseResult parsed = zarvio::ParseOptions(argc, argv);
    switch (parsed.status) {
    case zarvio::ParseStatus::Help:
        std::fputs(zarvio::UsageText().c_str(), stdout);
        return 0;
    case zarvio::ParseStatus::Version:
        std::printf("%s\n", zarvio::kProgramVersionLine);
        return 0;
    case zarvio::ParseStatus::Error:
        return Usage(parsed.message);
    case zarvio::ParseStatus::Run:
        break;
    }
    const zarvio::Options& options = parsed.options;
    platform::SetSoundLibraryMessages(options.verbose);
    if (options.listDevices) {
        return platform::PrintInputDevices(stdout, stderr);
    }

    if (!options.snapshotFile.empty()) {
        // Said now, not after a run whose picture would then be lost.
        std::string why;
        if (platform::CheckWritable(options.snapshotFile, why) != 0) {
            std::fprintf(stderr, "zarvio: cannot write the snapshot %s: %s\n",
                         common::PrintableText(options.snapshotFile).c_str(), why.c_str());
            return 1;
        }
    }

    // No window on screen: the offscreen platform, chosen before the application exists.
    if (options.headless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (qEnvironmentVariableIsEmpty("DISPLAY") &&
               qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
               qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "zarvio: no display to open the window on (try --headless)\n");
        return 1;
    }
    platform::PrepareWindowPresentation();
    // Whole device pixels per logical pixel, so that the scaled picture stays crisp on screens
    // with a fractional scale factor.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zarvio"));
    QApplication::setApplicationVersion(QStringLiteral(ZARVIO_VERSION));
    // The installed desktop entry's name, by which a Wayland desktop finds the window's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ovik.zarvio"));
    QApplication::setQuitOnLastWindowClosed(false); // the loop ends on quit, not on a close

    // One window per user; a headless run is a batch job beside it and has no window to raise.
    std::unique_ptr<platform::SingleInstance> guard;
    if (!options.headless) {
        guard = std::make_unique<platform::SingleInstance>();
        switch (guard->claim()) {
        case platform::SingleInstance::Claim::Forwarded:
            std::printf("%s\n", guard->forwardedLine().toLocal8Bit().constData());
            return 0;
        case platform::SingleInstance::Claim::Unguarded:
            std::fprintf(stderr, "zarvio: running without the one-copy guard: %s\n",
                         common::PrintableText(guard->problem().toStdString()).c_str());
            break;
        case platform::SingleInstance::Claim::First:
            break;
        }
    }

    // The window's scale and place, and the input device, as the last window run left them.
    platform::DesktopPreferences& preferences = platform::TheDesktopPreferences();
    platform::Placement remembered;
    // A file that cannot be read is not overwritten: what it holds is not lost.
    bool preferencesWritable = false;
    if (!options.headless) {
        preferencesWritable = preferences.load() == 0;
        if (!preferencesWritable) {
            std::fprintf(stderr, "zarvio: cannot read the desktop preferences; using defaults\n");
        }
        remembered = platform::ReadPlacement(preferences);
    }

    platform::RealClock clock;
    // The capture goes through a switch, so that the window can change the input live.
    const zarvio::InputSwitch::Factory makeCapture = [](const std::string& name) {
        return std::make_unique<platform::SoundSystemCaptureDevice>(name);
    };
    std::unique_ptr<zarvio::InputSwitch> input;
    std::function<bool()> inputEnded;
    platform::FileCaptureDevice* fileDevice = nullptr;
    if (!options.inputFile.empty()) {
        auto file = std::make_unique<platform::FileCaptureDevice>(
            clock, options.inputFile, platform::FileCaptureDevice::Completion::Notified);
        // Opened here, once (a named pipe or standard input cannot be opened again), and refused
        // in one line rather than by the start-up error box: the file is the user's mistake,
        // not a missing microphone.
        if (file->openSource(services::kCaptureRate) != 0) {
            std::fprintf(stderr, "zarvio: %s\n", common::PrintableText(file->errorText()).c_str());
            return 1;
        }
        fileDevice = file.get();
        input = std::make_unique<zarvio::InputSwitch>(std::move(file), std::string(), makeCapture);
        // The file's end ends the waits only while it is the input.
        inputEnded = [fileDevice, switcher = input.get()] {
            return &switcher->current() == fileDevice && fileDevice->endOfFile();
        };
    } else {
        // --device wins for this run; else the input chosen in the window last time, if present.
        std::string name = options.deviceName;
        if (name.empty() && !options.headless) {
            const std::string chosen = preferences.text(platform::kPrefInputDevice).value_or("");
            if (!chosen.empty()) {
                if (InputIsPresent(chosen)) {
                    name = chosen;
                } else {
                    std::fprintf(stderr,
                                 "zarvio: the input device \"%s\" is not there; using the system "
                                 "default\n",
                                 common::PrintableText(chosen).c_str());
                }
            }
        }
        input = std::make_unique<zarvio::InputSwitch>(makeCapture(name), name, makeCapture);
    }
    std::unique_ptr<services::OutputDevice> output;
    // Headless runs stay silent unless asked: a batch machine may have no sound output at all.
    if (options.headless && !options.playTones) {
        output = std::make_unique<platform::NullOutputDevice>(clock);
    } else {
        output = std::make_unique<platform::SoundSystemOutputDevice>();
    }

    std::unique_ptr<zarvio::ControlInput> control;
    if (!options.controlFile.empty()) {
        const int fd = zarvio::ControlInput::OpenSource(options.controlFile);
        if (fd < 0) {
            return Usage("cannot read the control input " + options.controlFile + ": " +
                         std::strerror(errno));
        }
        control = std::make_unique<zarvio::ControlInput>(fd, stderr);
    }

    platform::WindowConfig config;
    config.scale = options.scale;
    if (!options.headless) {
        const QScreen* screen =
            remembered.topLeft ? QGuiApplication::screenAt(*remembered.topLeft) : nullptr;
        if (!screen) {
            screen = QGuiApplication::primaryScreen();
        }
        // Device pixels: the scale counts the screen's own pixels, so the window is as large
        // on the screen at any device-pixel ratio, and each of the picture's pixels is a whole
        // block of them.
        const QSize available =
            screen ? platform::MainWindow::DeviceSize(screen->availableGeometry().size(),
                                                      screen->devicePixelRatio())
                   : QSize(gfx::kDrawingWidth, gfx::kWindowHeight);
        const platform::ScaleChoice choice =
            platform::ChooseScale(options.scale, remembered.scale, available,
                                  QSize(gfx::kDrawingWidth, gfx::kWindowHeight), zarvio::kMaxScale);
        if (!choice.note.empty()) {
            std::fprintf(stderr, "zarvio: %s\n", common::PrintableText(choice.note).c_str());
        }
        config.scale = choice.scale;
    }
    config.diagnostics = options.diagnostics;
    config.headless = options.headless;
    zarvio::ShellProgram program(config, zarvio::ProgramDevices{clock, *input, *output,
                                                                platform::DefaultSettingsStore(),
                                                                inputEnded, control.get()});
    QApplication::setWindowIcon(program.window().windowIcon());
    if (guard) {
        QObject::connect(guard.get(), &platform::SingleInstance::raiseRequested, &program.window(),
                         &platform::MainWindow::bringForward);
    }
    // The sensitivity: --gain for this run, else the one last chosen in a window; Auto where
    // none was chosen, and for a headless run.
    audio::SoundIn::Sensitivity sensitivity{audio::SoundIn::GainMode::Auto, 0};
    if (options.gainGiven && !options.gainAuto) {
        sensitivity = {audio::SoundIn::GainMode::Fixed, options.gainDb};
    } else if (!options.gainGiven && !options.headless) {
        sensitivity = zarvio::ShellProgram::SavedSensitivity(preferences);
    }
    if (program.setSensitivity(sensitivity) != common::kOk) {
        std::fprintf(stderr, "zarvio: %s\n", app::kNoMemoryMessage);
        return 1;
    }
    if (preferencesWritable) {
        program.rememberSensitivityIn(&preferences);
    }
    platform::MainWindow& window = program.window();
    // The temperament and transposition: as chosen in a window last time, with what the command
    // line sets for this run. A scale file named on the command line must be usable; one that
    // the preferences name and that has gone bad is said once, and equal temperament taken.
    zarvio::TuningMenus tuningMenus(window, program.engine(),
                                    preferencesWritable ? &preferences : nullptr);
    {
        zarvio::TuningChoice choice;
        if (!options.headless) {
            choice = zarvio::ReadTuningChoice(preferences);
        }
        if (options.temperament) {
            choice.kind = *options.temperament;
        }
        if (!options.scalaFile.empty()) {
            choice.kind = analysis::TemperamentKind::Scala;
            choice.scalaPath = options.scalaFile;
        }
        choice.tonic = options.tonic.value_or(choice.tonic);
        choice.transposition = options.transposition.value_or(choice.transposition);
        if (tuningMenus.apply(choice, zarvio::TuningMenus::Remember::No) != common::kOk) {
            std::fprintf(stderr, "zarvio: the scale file %s cannot be used: %s\n",
                         common::PrintableText(choice.scalaPath).c_str(),
                         common::PrintableText(tuningMenus.lastError()).c_str());
            if (!options.scalaFile.empty()) {
                return 1;
            }
            choice.kind = analysis::TemperamentKind::Equal;
            static_cast<void>(tuningMenus.apply(choice, zarvio::TuningMenus::Remember::No));
        }
    }
    std::unique_ptr<zarvio::InputDeviceMenu> inputMenu;
    if (!options.headless) {
        inputMenu = std::make_unique<zarvio::InputDeviceMenu>(
            window, program.soundIn(), *input, InputChoices,
            preferencesWritable ? &preferences : nullptr,
            options.inputFile.empty() ? std::string()
                                      : QFileInfo(QString::fromLocal8Bit(options.inputFile.c_str()))
                                            .fileName()
                                            .toStdString());
        program.setInputMenu(inputMenu.get());
        inputMenu->addTrailingAction(program.recordControl().action());
        inputMenu->addTrailingAction(program.openTakeAction());
        // With no input at all the window still opens, says so and offers the choice.
        input->offerSilence(true);
    }
    if (!options.headless && remembered.topLeft) {
        QList<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens()) {
            screens.append(screen->availableGeometry());
        }
        if (platform::PlaceIsOnScreen(*remembered.topLeft, window.size(), screens)) {
            window.move(*remembered.topLeft);
        }
    }
    // From here on a logout's SIGTERM or a Ctrl+C is a quit that stores the settings, not an end
    // that loses them; before, there was nothing to store and they simply end the program.
    const platform::QuitSignals quitSignals([&program](int) { program.requestQuit(); });
    if (const int code = platform::QuitSignals::Install(); code != 0) {
        std::fprintf(stderr, "zarvio: cannot catch the quit signals: %s\n", std::strerror(code));
    }
    if (!options.recordFile.empty()) {
        std::string why;
        if (program.recordControl().startInto(options.recordFile, why) != 0) {
            std::fprintf(stderr, "zarvio: cannot record %s: %s\n",
                         common::PrintableText(options.recordFile).c_str(),
                         common::PrintableText(why).c_str());
            return 1;
        }
    }
    // The window's place and scale for the next run. A --scale is for one run, unless the window
    // was resized to another scale meanwhile.
    const auto storePlacement = [&] {
        if (!preferencesWritable) {
            return;
        }
        platform::Placement now;
        now.scale = options.scale == 0 || window.scale() != config.scale ? window.scale() : 0;
        now.topLeft = window.pos();
        platform::StorePlacement(preferences, now);
        if (preferences.save() != 0) {
            std::fprintf(stderr, "zarvio: cannot write the desktop preferences\n");
        }
    };
    onDisplayLost = [&] {
        program.saveSettingsNow();
        storePlacement();
    };
    qtMessages = qInstallMessageHandler(&WatchQtMessages);
    int status = program.run(options.seconds, QString::fromLocal8Bit(options.snapshotFile.c_str()),
                             options.loopReport);
    onDisplayLost = nullptr;
    // The take asked for on the command line was cut short: said, and the run's status.
    if (!options.recordFile.empty() && program.recordControl().lastTakeFailed() && status == 0) {
        status = 1;
    }
    program.setInputMenu(nullptr);
    // A named pipe never written (or whose header came bad late) ended no wait: say so.
    bool inputFailed = false;
    if (fileDevice && !fileDevice->gaveSamples()) {
        const std::string why = fileDevice->errorText();
        inputFailed = !why.empty();
        std::fprintf(stderr, "zarvio: the input %s gave nothing%s\n",
                     common::PrintableText(options.inputFile).c_str(),
                     why.empty() ? "" : (": " + common::PrintableText(why)).c_str());
    }
    storePlacement();
    // Ended by a signal: saved as on a quit, but the caller learns which signal it was.
    if (status == 0 && platform::QuitSignals::ExitStatus() == 0 && inputFailed) {
        return 1;
    }
    return status != 0 ? status : platform::QuitSignals::ExitStatus();
}
