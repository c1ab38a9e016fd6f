// zarvio: the desktop tuner. Parses the command line, keeps to one copy per user, picks the
// devices (the microphone or a file played as one; the sound output or none when headless) and
// runs the window with the engine until it quits.
//
// Sections:
//   ---- the input choices
//   ---- before the application
//   ---- what the last window run left
//   ---- the devices
//   ---- the window
//   ---- the run's end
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
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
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

// ---------------------------------------------------------------- before the application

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

void IgnoreFailedWriteSignals()
{
    // A sound server that goes away leaves a closed socket that libjack still writes to: a
    // failed write, which the devices handle, and not the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
    // A take that reaches the file size limit is a failed write, reported and kept as on a full
    // disk.
    std::signal(SIGXFSZ, SIG_IGN);
}

// --help, --version and a command line in error: the answer and the exit status. A command line
// to run is main's.
int AnswerWithoutRunning(const zarvio::ParseResult& parsed)
{
    switch (parsed.status) {
    case zarvio::ParseStatus::Help:
        std::fputs(zarvio::UsageText().c_str(), stdout);
        return 0;
    case zarvio::ParseStatus::Version:
        std::printf("%s\n", zarvio::kProgramVersionLine);
        return 0;
    case zarvio::ParseStatus::Error:
        break;
    case zarvio::ParseStatus::Run:
        assert(false);
        break;
    }
    return Usage(parsed.message);
}

// What must hold before the application is made: a snapshot file that can be written (said now,
// not after a run whose picture would then be lost) and a display for the window; the offscreen
// platform for a headless run. The exit status when not.
std::optional<int> RefuseBeforeTheApplication(const zarvio::Options& options)
{
    if (!options.snapshotFile.empty()) {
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
    return std::nullopt;
}

// What Qt must be told before the application is made, and the application's names after.
void PrepareTheApplication()
{
    platform::PrepareWindowPresentation();
    // Whole device pixels per logical pixel, so that the scaled picture stays crisp on screens
    // with a fractional scale factor.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
}
void NameTheApplication()
{
    QApplication::setApplicationName(QStringLiteral("zarvio"));
    QApplication::setApplicationVersion(QStringLiteral(ZARVIO_VERSION));
    // The installed desktop entry's name, by which a Wayland desktop finds the window's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ovik.zarvio"));
    QApplication::setQuitOnLastWindowClosed(false); // the loop ends on quit, not on a close
}

// One window per user; a headless run is a batch job beside it and has no window to raise. The
// exit status when another copy was asked to come forward instead; guard is the claim kept.
std::optional<int> ClaimTheOneCopy(const zarvio::Options& options,
                                   std::unique_ptr<platform::SingleInstance>& guard)
{
    if (options.headless) {
        return std::nullopt;
    }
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
    return std::nullopt;
}

// ---------------------------------------------------------------- what the last window run left

// The window's scale and place, the input device, the sensitivity and the tuning, as the last
// window run left them; a headless run reads none of them and writes none back.
struct Remembered {
    platform::DesktopPreferences& preferences;
    platform::Placement placement;
    // A file that cannot be read is not overwritten: what it holds is not lost.
    bool writable = false;

    // Where the window's choices are stored as they are made; null: nowhere.
    platform::DesktopPreferences* store() const { return writable ? &preferences : nullptr; }
};

Remembered ReadRemembered(const zarvio::Options& options)
{
    Remembered remembered{platform::TheDesktopPreferences(), {}, false};
    if (!options.headless) {
        remembered.writable = remembered.preferences.load() == 0;
        if (!remembered.writable) {
            std::fprintf(stderr, "zarvio: cannot read the desktop preferences; using defaults\n");
        }
        remembered.placement = platform::ReadPlacement(remembered.preferences);
    }
    return remembered;
}

// ---------------------------------------------------------------- the devices

// What the program runs on, made in this order and ended in the reverse one, after the program.
struct Devices {
    platform::RealClock clock;
    // The capture goes through a switch, so that the window can change the input live.
    std::unique_ptr<zarvio::InputSwitch> input;
    std::function<bool()> inputEnded;                  // empty: the input never ends
    platform::FileCaptureDevice* fileDevice = nullptr; // the --input file, owned by input
    std::unique_ptr<services::OutputDevice> output;
    std::unique_ptr<zarvio::ControlInput> control; // null without --control
};

std::unique_ptr<services::CaptureDevice> MakeCapture(const std::string& name)
{
    return std::make_unique<platform::SoundSystemCaptureDevice>(name);
}

// The --input file, opened here, once (a named pipe or standard input cannot be opened again),
// and refused in one line rather than by the start-up error box: the file is the user's mistake,
// not a missing microphone. False when refused.
bool OpenInputFile(const zarvio::Options& options, Devices& devices)
{
    auto file = std::make_unique<platform::FileCaptureDevice>(
        devices.clock, options.inputFile, platform::FileCaptureDevice::Completion::Notified);
    if (file->openSource(services::kCaptureRate) != 0) {
        std::fprintf(stderr, "zarvio: %s\n", common::PrintableText(file->errorText()).c_str());
        return false;
    }
    platform::FileCaptureDevice* fileDevice = file.get();
    devices.fileDevice = fileDevice;
    devices.input =
        std::make_unique<zarvio::InputSwitch>(std::move(file), std::string(), MakeCapture);
    // The file's end ends the waits only while it is the input.
    devices.inputEnded = [fileDevice, switcher = devices.input.get()] {
        return &switcher->current() == fileDevice && fileDevice->endOfFile();
    };
    return true;
}

// --device wins for this run; else the input chosen in the window last time, if present.
void OpenInputDevice(const zarvio::Options& options, const Remembered& remembered, Devices& devices)
{
    std::string name = options.deviceName;
    if (name.empty() && !options.headless) {
        const std::string chosen =
            remembered.preferences.text(platform::kPrefInputDevice).value_or("");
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
    devices.input = std::make_unique<zarvio::InputSwitch>(MakeCapture(name), name, MakeCapture);
}

// The input, the output and the control input. The exit status when one is refused (said).
std::optional<int> OpenDevices(const zarvio::Options& options, const Remembered& remembered,
                               Devices& devices)
{
    if (!options.inputFile.empty()) {
        if (!OpenInputFile(options, devices)) {
            return 1;
        }
    } else {
        OpenInputDevice(options, remembered, devices);
    }
    // Headless runs stay silent unless asked: a batch machine may have no sound output at all.
    if (options.headless && !options.playTones) {
        devices.output = std::make_unique<platform::NullOutputDevice>(devices.clock);
    } else {
        devices.output = std::make_unique<platform::SoundSystemOutputDevice>();
    }
    if (!options.controlFile.empty()) {
        int fd = -1;
        if (const int code = zarvio::ControlInput::OpenSource(options.controlFile, fd); code != 0) {
            return Usage("cannot read the control input " + options.controlFile + ": " +
                         std::strerror(code));
        }
        devices.control = std::make_unique<zarvio::ControlInput>(fd, stderr);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- the window

// The window's scale: the command line's, the remembered one or the screen's default, as fits
// the screen the window will open on (a note says why a --scale was reduced).
platform::WindowConfig WindowConfigFor(const zarvio::Options& options,
                                       const platform::Placement& placement)
{
    platform::WindowConfig config;
    config.scale = options.scale;
    if (!options.headless) {
        const QScreen* screen =
            placement.topLeft ? QGuiApplication::screenAt(*placement.topLeft) : nullptr;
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
            platform::ChooseScale(options.scale, placement.scale, available,
                                  QSize(gfx::kDrawingWidth, gfx::kWindowHeight), zarvio::kMaxScale);
        if (!choice.note.empty()) {
            std::fprintf(stderr, "zarvio: %s\n", common::PrintableText(choice.note).c_str());
        }
        config.scale = choice.scale;
    }
    config.diagnostics = options.diagnostics;
    config.headless = options.headless;
    return config;
}

// The sensitivity: --gain for this run, else the one last chosen in a window; Auto where none
// was chosen, and for a headless run. False when it could not be set (said).
bool ApplySensitivity(const zarvio::Options& options, const Remembered& remembered,
                      zarvio::ShellProgram& program)
{
    audio::SoundIn::Sensitivity sensitivity{audio::SoundIn::GainMode::Auto, 0};
    if (options.gainGiven && !options.gainAuto) {
        sensitivity = {audio::SoundIn::GainMode::Fixed, options.gainDb};
    } else if (!options.gainGiven && !options.headless) {
        sensitivity = zarvio::ShellProgram::SavedSensitivity(remembered.preferences);
    }
    if (program.setSensitivity(sensitivity) != common::kOk) {
        std::fprintf(stderr, "zarvio: %s\n", app::kNoMemoryMessage);
        return false;
    }
    program.rememberSensitivityIn(remembered.store());
    return true;
}

// The temperament and transposition: as chosen in a window last time, with what the command line
// sets for this run. A scale file named on the command line must be usable (false when not, said);
// one that the preferences name and that has gone bad is said once, and equal temperament taken.
bool ApplyTuning(const zarvio::Options& options, const Remembered& remembered,
                 zarvio::TuningMenus& tuningMenus)
{
    zarvio::TuningChoice choice;
    if (!options.headless) {
        choice = zarvio::ReadTuningChoice(remembered.preferences);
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
    if (tuningMenus.apply(choice, zarvio::TuningMenus::Remember::No) == common::kOk) {
        return true;
    }
    std::fprintf(stderr, "zarvio: the scale file %s cannot be used: %s\n",
                 common::PrintableText(choice.scalaPath).c_str(),
                 common::PrintableText(tuningMenus.lastError()).c_str());
    if (!options.scalaFile.empty()) {
        return false;
    }
    choice.kind = analysis::TemperamentKind::Equal;
    static_cast<void>(tuningMenus.apply(choice, zarvio::TuningMenus::Remember::No));
    return true;
}

// The Input menu of a window run, with the take's items; null for a headless run. With no input
// at all the window still opens, says so and offers the choice.
std::unique_ptr<zarvio::InputDeviceMenu> MakeInputMenu(const zarvio::Options& options,
                                                       const Remembered& remembered,
                                                       zarvio::ShellProgram& program,
                                                       zarvio::InputSwitch& input)
{
    if (options.headless) {
        return nullptr;
    }
    auto inputMenu = std::make_unique<zarvio::InputDeviceMenu>(
        program.window(), program.soundIn(), input, InputChoices, remembered.store(),
        options.inputFile.empty() ? std::string()
                                  : QFileInfo(QString::fromLocal8Bit(options.inputFile.c_str()))
                                        .fileName()
                                        .toStdString());
    program.setInputMenu(inputMenu.get());
    inputMenu->addTrailingAction(program.recordControl().action());
    inputMenu->addTrailingAction(program.openTakeAction());
    input.offerSilence(true);
    return inputMenu;
}

// Back where the last window run left it, while that place is still on a screen.
void PlaceWindow(const zarvio::Options& options, const platform::Placement& placement,
                 platform::MainWindow& window)
{
    if (options.headless || !placement.topLeft) {
        return;
    }
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.append(screen->availableGeometry());
    }
    if (platform::PlaceIsOnScreen(*placement.topLeft, window.size(), screens)) {
        window.move(*placement.topLeft);
    }
}

// The --record take, begun before the run. False when it cannot begin (said).
bool StartRecording(const zarvio::Options& options, zarvio::ShellProgram& program)
{
    if (options.recordFile.empty()) {
        return true;
    }
    std::string why;
    if (program.recordControl().startInto(options.recordFile, why) == 0) {
        return true;
    }
    std::fprintf(stderr, "zarvio: cannot record %s: %s\n",
                 common::PrintableText(options.recordFile).c_str(),
                 common::PrintableText(why).c_str());
    return false;
}

// ---------------------------------------------------------------- the run's end

// The window's place and scale for the next run. A --scale is for one run, unless the window was
// resized to another scale meanwhile.
void StoreWindowPlacement(const zarvio::Options& options, const platform::WindowConfig& config,
                          const platform::MainWindow& window, Remembered& remembered)
{
    if (!remembered.writable) {
        return;
    }
    platform::Placement now;
    now.scale = options.scale == 0 || window.scale() != config.scale ? window.scale() : 0;
    now.topLeft = window.pos();
    platform::StorePlacement(remembered.preferences, now);
    if (remembered.preferences.save() != 0) {
        std::fprintf(stderr, "zarvio: cannot write the desktop preferences\n");
    }
}

// A named pipe never written (or whose header came bad late) ended no wait: said. Whether the
// input failed (rather than being empty).
bool SayWhenTheInputGaveNothing(const zarvio::Options& options,
                                const platform::FileCaptureDevice* fileDevice)
{
    if (!fileDevice || fileDevice->gaveSamples()) {
        return false;
    }
    const std::string why = fileDevice->errorText();
    std::fprintf(stderr, "zarvio: the input %s gave nothing%s\n",
                 common::PrintableText(options.inputFile).c_str(),
                 why.empty() ? "" : (": " + common::PrintableText(why)).c_str());
    return !why.empty();
}

// The run's exit status: the run's own failure first (a --record take cut short is one), then
// the quit signal's (saved as on a quit, but the caller learns which signal it was), then the
// input's.
int ExitStatus(int runStatus, bool takeFailed, bool inputFailed)
{
    if (takeFailed && runStatus == 0) {
        runStatus = 1;
    }
    if (runStatus == 0 && platform::QuitSignals::ExitStatus() == 0 && inputFailed) {
        return 1;
    }
    return runStatus != 0 ? runStatus : platform::QuitSignals::ExitStatus();
}

} // namespace

// ---------------------------------------------------------------- main

int main(int argc, char** argv)
{
    IgnoreFailedWriteSignals();
    const zarvio::ParseResult parsed = zarvio::ParseOptions(argc, argv);
    if (parsed.status != zarvio::ParseStatus::Run) {
        return AnswerWithoutRunning(parsed);
    }
    const zarvio::Options& options = parsed.options;
    platform::SetSoundLibraryMessages(options.verbose);
    if (options.listDevices) {
        return platform::PrintInputDevices(stdout, stderr);
    }
    if (const std::optional<int> refused = RefuseBeforeTheApplication(options)) {
        return *refused;
    }
    PrepareTheApplication();
    QApplication app(argc, argv);
    NameTheApplication();
    std::unique_ptr<platform::SingleInstance> guard;
    if (const std::optional<int> forwarded = ClaimTheOneCopy(options, guard)) {
        return *forwarded;
    }
    Remembered remembered = ReadRemembered(options);
    Devices devices;
    if (const std::optional<int> refused = OpenDevices(options, remembered, devices)) {
        return *refused;
    }

    const platform::WindowConfig config = WindowConfigFor(options, remembered.placement);
    zarvio::ShellProgram program(
        config, zarvio::ProgramDevices{devices.clock, *devices.input, *devices.output,
                                       platform::DefaultSettingsStore(), devices.inputEnded,
                                       devices.control.get()});
    platform::MainWindow& window = program.window();
    QApplication::setWindowIcon(window.windowIcon());
    if (guard) {
        QObject::connect(guard.get(), &platform::SingleInstance::raiseRequested, &window,
                         &platform::MainWindow::bringForward);
    }
    if (!ApplySensitivity(options, remembered, program)) {
        return 1;
    }
    zarvio::TuningMenus tuningMenus(window, program.engine(), remembered.store());
    if (!ApplyTuning(options, remembered, tuningMenus)) {
        return 1;
    }
    const std::unique_ptr<zarvio::InputDeviceMenu> inputMenu =
        MakeInputMenu(options, remembered, program, *devices.input);
    PlaceWindow(options, remembered.placement, window);
    // From here on a logout's SIGTERM or a Ctrl+C is a quit that stores the settings, not an end
    // that loses them; before, there was nothing to store and they simply end the program.
    const platform::QuitSignals quitSignals([&program](int) { program.requestQuit(); });
    if (const int code = platform::QuitSignals::Install(); code != 0) {
        std::fprintf(stderr, "zarvio: cannot catch the quit signals: %s\n", std::strerror(code));
    }
    if (!StartRecording(options, program)) {
        return 1;
    }

    onDisplayLost = [&] {
        program.saveSettingsNow();
        StoreWindowPlacement(options, config, window, remembered);
    };
    qtMessages = qInstallMessageHandler(&WatchQtMessages);
    const int status = program.run(
        options.seconds, QString::fromLocal8Bit(options.snapshotFile.c_str()), options.loopReport);
    onDisplayLost = nullptr;
    const bool takeFailed = !options.recordFile.empty() && program.recordControl().lastTakeFailed();
    program.setInputMenu(nullptr);
    const bool inputFailed = SayWhenTheInputGaveNothing(options, devices.fileDevice);
    StoreWindowPlacement(options, config, window, remembered);
    return ExitStatus(status, takeFailed, inputFailed);
}
