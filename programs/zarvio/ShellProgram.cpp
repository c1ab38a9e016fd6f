// The assembled desktop program; see ShellProgram.h.
//
// Sections:
//   ---- the picture's tooltips
//   ---- the readout printer
//   ---- assembly and the loop's turn
//   ---- the run
#include "programs/zarvio/ShellProgram.h"

#include "app/Analyzer.h"
#include "common/ErrorCodes.h"
#include "common/PrintableText.h"
#include "platform/posix/WholeFile.h"
#include "services/AudioFormat.h"

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QKeySequence>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstring>

namespace zarvio {

// ---------------------------------------------------------------- the picture's tooltips

std::string ShellEngine::toolTipAt(int x, int y) const
{
    switch (engine_.controller().spotAt(x, y)) {
    case tuning::PictureSpot::ModeName:
        return "The mode: choose another from the Instrument menu (Ctrl+1 to Ctrl+8)";
    case tuning::PictureSpot::A4StepDown:
        return "A4 half a hertz lower";
    case tuning::PictureSpot::A4StepUp:
        return "A4 half a hertz higher";
    case tuning::PictureSpot::A4Track:
        return "The reference pitch of A4, 430 to 450 Hz: tap the track to set it, the arrows "
               "for half-hertz steps";
    case tuning::PictureSpot::Calibrate:
        return "Take A4 from the note just played (play an A, then tap here)";
    case tuning::PictureSpot::OctaveDown:
        return "Show the octave below";
    case tuning::PictureSpot::OctaveUp:
        return "Show the octave above";
    case tuning::PictureSpot::Note:
        return "Tap a note to hear it";
    case tuning::PictureSpot::NoteToEdit:
        return "Tap a note to hear it and to add it to this tuning or take it out (six at most)";
    case tuning::PictureSpot::CentMeter:
        return "Cents from the nearest note, up to 50 either way: the needle is sharp above the "
               "middle, flat below, and white within 5 cents";
    case tuning::PictureSpot::None:
        break;
    }
    return {};
}

// ---------------------------------------------------------------- the readout printer

std::string ReadoutPrinter::FormatReadout(const app::FrameReport& report, uint32_t rate)
{
    if (!report.hasFrame || !report.yields || rate == 0) {
        return std::string();
    }
    const app::AnalyzerRow row = app::RowOfReport(report, rate);
    // A deviation that rounds to zero reads +0.0, never -0.0.
    double cents = static_cast<double>(row.cents);
    if (cents > -0.05 && cents < 0.05) {
        cents = 0.0;
    }
    char line[96];
    std::snprintf(line, sizeof line, "%.4f s  %-3s %+6.1f cents  %.2f Hz", row.timeS, row.note,
                  cents, static_cast<double>(row.freqHz));
    return line;
}

std::string ReadoutPrinter::FormatLevel(float peakDbfs)
{
    if (peakDbfs <= audio::InputLevel::kSilentDbfs) {
        return "input silent";
    }
    char line[48];
    std::snprintf(line, sizeof line, "input peak %.1f dBFS", static_cast<double>(peakDbfs));
    return line;
}

std::string ReadoutPrinter::FormatHint(audio::InputLevel::Hint hint, float peakDbfs, int gainDb,
                                       audio::SoundIn::GainMode mode)
{
    char line[160];
    switch (hint) {
    case audio::InputLevel::Hint::RaiseSensitivity:
        if (mode == audio::SoundIn::GainMode::Auto && gainDb < audio::SoundIn::kMaxGainDb) {
            std::snprintf(line, sizeof line,
                          "input too quiet (peak %.1f dBFS) and the room's noise keeps the "
                          "automatic sensitivity at +%d dB: move closer",
                          static_cast<double>(peakDbfs), gainDb);
        } else if (gainDb >= audio::SoundIn::kMaxGainDb) {
            std::snprintf(line, sizeof line,
                          "input too quiet (peak %.1f dBFS) even at --gain 30: raise the input "
                          "volume or move closer",
                          static_cast<double>(peakDbfs));
        } else {
            std::snprintf(line, sizeof line,
                          "input too quiet (peak %.1f dBFS, a note needs about %.0f dBFS): raise "
                          "the sensitivity (--gain)",
                          static_cast<double>(peakDbfs),
                          static_cast<double>(audio::InputLevel::kDetectorFloorDbfs));
        }
        return line;
    case audio::InputLevel::Hint::LowerSensitivity:
        return gainDb == 0 ? "input clips: lower the input volume in the sound settings"
                           : "input clips: lower the sensitivity (--gain)";
    case audio::InputLevel::Hint::None:
        break;
    }
    return std::string();
}

void ReadoutPrinter::printLevel(const app::FrameReport& report)
{
    const audio::InputLevel& level = levelSource_->level();
    const audio::InputLevel::Hint hint = level.hint();
    if (hint != hintShown_) {
        hintShown_ = hint;
        const std::string line =
            FormatHint(hint, level.peakDbfs(), levelSource_->gainDb(), levelSource_->gainMode());
        if (!line.empty()) {
            (void)writeLine(line); // a failure ends all printing
        }
    }
    if (report.frameEndSample >= nextLevelSample_) {
        nextLevelSample_ = report.frameEndSample + services::kCaptureRate;
        (void)writeLine(FormatLevel(level.peakDbfs()));
    }
}

int ReadoutPrinter::writeLine(const std::string& line)
{
    if (writeError_ != 0) {
        return writeError_;
    }
    errno = 0;
    if (std::fprintf(out_, "%s\n", line.c_str()) < 0 || std::fflush(out_) != 0) {
        writeError_ = errno != 0 ? errno : EIO;
        if (writeFailed_) {
            writeFailed_();
        }
        return writeError_;
    }
    return 0;
}

void ReadoutPrinter::frameAnalysed(const app::FrameReport& report)
{
    if (!out_ || writeError_ != 0) {
        return;
    }
    if (levelSource_ && report.hasFrame) {
        printLevel(report);
    }
    const std::string line = FormatReadout(report, services::kCaptureRate);
    if (line.empty()) {
        return;
    }
    if (writeLine(line) == 0) {
        ++lines_;
    }
}

// ---------------------------------------------------------------- assembly and the loop's turn

ShellProgram::ShellProgram(const platform::WindowConfig& config, const ProgramDevices& devices)
    : config_(config), control_(devices.control), window_(blitBuf_, config),
      captureClock_(devices.clock, window_), soundIn_(captureClock_, devices.capture),
      soundOut_(devices.clock, devices.output),
      // The engine's wait for audio also ends when the window is to quit (the time limit, a
      // control "quit"): with a stalled capture it would otherwise wait for ever; when the
      // loop is due a turn, so that a dead input holds up neither the window nor the control;
      // and when an input switch waits for the loop's turn.
      printer_(std::make_unique<ReadoutPrinter>(
          config.headless ? config.out : nullptr,
          [this, ended = devices.inputEnded, &clock = devices.clock] {
              return window_.quitRequested() || (ended && ended()) ||
                     window_.turnDue(clock.GetTickCount()) || (inputMenu_ && inputMenu_->pending());
          },
          // Readouts nobody can read: the headless run has nothing left to do.
          [this] { window_.quit(); })),
      engine_(app::EngineServices{soundIn_, soundOut_, blitBuf_, devices.clock, devices.settings,
                                  window_, nullptr}),
      driver_(engine_)
{
    blitBuf_.setPresentTarget(&window_);
    soundIn_.setErrorReport(
        [this](const char* message, int code) { window_.errorBox(message, code); });
    engine_.setDiagnostics(&diagnostics_);
    engine_.setObserver(printer_.get());
    makeSettingsSaver();
    printer_->setLevelSource(&soundIn_);
    makeLevelMeter();
    addRecordControl();
    addOpenTakeAction();
    // The meter at the bar's right end, after the record dot.
    window_.addBarTail(levelMeter_, [meter = levelMeter_](int s) { meter->applyScale(s); });
    window_.setEngine(&driver_);
    window_.setTurnHook([this] { turn(); });
}

// A failed write is tried again at the shutdown, which says so, not every half second.
void ShellProgram::makeSettingsSaver()
{
    settingsSaver_ = new QTimer(&window_);
    settingsSaver_->setInterval(kSettingsSaveMs);
    QObject::connect(settingsSaver_, &QTimer::timeout, &window_, [this] {
        if (engine_.saveSettingsChanges() != 0) {
            settingsSaver_->stop();
        }
    });
}

// The level meter, whose menu sets the sensitivity and keeps the choice in the preferences.
void ShellProgram::makeLevelMeter()
{
    levelMeter_ = new LevelMeter(&window_, soundIn_, [this](audio::SoundIn::Sensitivity chosen) {
        if (setSensitivity(chosen) != common::kOk || !preferences_) {
            return;
        }
        KeepSensitivity(*preferences_, chosen);
        if (preferences_->save() != 0) {
            std::fprintf(config_.err, "zarvio: cannot write the desktop preferences\n");
        }
    });
    levelMeter_->setSpeaksHints(!config_.headless);
}

// The record dot in the bar; a take that stops in the window is reported at once.
void ShellProgram::addRecordControl()
{
    record_ = std::make_unique<RecordControl>(window_, window_.boxes(), window_.title(), soundIn_,
                                              config_.err, config_.headless);
    window_.addBarTail(record_->button(),
                       [record = record_.get()](int s) { record->applyScale(s); });
    record_->setTakeKept([this](const std::string& path) {
        if (!config_.headless && !window_.quitRequested()) {
            report().open(path);
        }
    });
}

void ShellProgram::addOpenTakeAction()
{
    openTake_ = new QAction(QStringLiteral("Open take\u2026"), &window_);
    openTake_->setObjectName(QStringLiteral("openTakeAction"));
    openTake_->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    QObject::connect(openTake_, &QAction::triggered, &window_,
                     [this] { report().chooseAndOpen(); });
    window_.addAction(openTake_);
}

ReportWindow& ShellProgram::report()
{
    if (!report_) {
        // Every note named as played (General), against the tuner's A4, tempered and named as
        // the window tempers and names them.
        report_ = new ReportWindow(
            [this] {
                app::AnalyzerOptions options;
                options.a4Hz = engine_.controller().a4Hz();
                options.temperament = engine_.controller().temperament;
                options.transposition = engine_.controller().transposition;
                return options;
            },
            &window_);
    }
    return *report_;
}

void ShellProgram::turn()
{
    // The picture is one canvas: what its dimmed readout means is said in its accessible text.
    const bool held = engine_.readingHeld();
    if (held != readingHeld_) {
        readingHeld_ = held;
        window_.canvas()->setAccessibleDescription(
            held ? QStringLiteral("The reading is held: no pitch heard for a second") : QString());
    }
    if (control_) {
        applyControl();
    }
    if (inputMenu_) {
        inputMenu_->applyPending();
    }
}

int ShellProgram::setSensitivity(audio::SoundIn::Sensitivity chosen)
{
    if (const int code = soundIn_.setSensitivity(chosen); code != common::kOk) {
        return code;
    }
    levelMeter_->showSensitivity(chosen);
    return common::kOk;
}

audio::SoundIn::Sensitivity
ShellProgram::SavedSensitivity(const platform::DesktopPreferences& preferences)
{
    const std::optional<int> db =
        preferences.integer(platform::kPrefInputGain, 0, audio::SoundIn::kMaxGainDb);
    if (db) {
        return {audio::SoundIn::GainMode::Fixed, *db};
    }
    return {audio::SoundIn::GainMode::Auto, 0};
}

void ShellProgram::KeepSensitivity(platform::DesktopPreferences& preferences,
                                   audio::SoundIn::Sensitivity chosen)
{
    if (chosen.mode == audio::SoundIn::GainMode::Auto) {
        preferences.setText(platform::kPrefInputGain, platform::kPrefInputGainAuto);
    } else {
        preferences.setInteger(platform::kPrefInputGain, chosen.db);
    }
}

void ShellProgram::applyControl()
{
    ControlCommand c;
    while (!window_.quitRequested() && control_->take(c)) {
        switch (c.kind) {
        case ControlCommand::Kind::Tap:
            static_cast<void>(window_.tapAt(c.x, c.y)); // a tap on nothing does nothing
            break;
        case ControlCommand::Kind::Command:
            window_.handleCommand(c.id);
            break;
        case ControlCommand::Kind::Quit:
            window_.quit();
            break;
        case ControlCommand::Kind::Skip:
        case ControlCommand::Kind::Malformed:
            break;
        }
    }
}

void ShellProgram::requestQuit()
{
    // The window's quit also closes an open menu and any box still waiting for a click, whose
    // loops would hold the loop, and the settings, past the quit.
    window_.quit();
}

// ---------------------------------------------------------------- the run

int ShellProgram::run(int seconds, const QString& snapshotFile, bool loopReport)
{
    window_.show();
    settingsSaver_->start();
    if (seconds > 0) {
        QTimer::singleShot(seconds * 1000, &window_, [this] { requestQuit(); });
    }
    bool snapshotFailed = false;
    const int code = window_.run([&] {
        if (!snapshotFile.isEmpty()) {
            // Encoded in memory and written with every error seen: a full disk or an unwritable
            // target is a failure, not an empty picture.
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            std::string why = "cannot encode the picture";
            const std::string path = snapshotFile.toLocal8Bit().toStdString();
            snapshotFailed =
                !window_.snapshot().save(&buffer, "PNG") ||
                platform::WriteWholeFile(
                    path,
                    std::span<const char>(png.constData(), static_cast<std::size_t>(png.size())),
                    why) != 0;
            if (snapshotFailed) {
                std::fprintf(config_.err, "zarvio: cannot write the snapshot %s: %s\n",
                             common::PrintableText(path).c_str(), why.c_str());
            }
        }
    });
    // A take still running ends with the run, its file completed.
    record_->stop();
    if (loopReport) {
        std::fprintf(config_.err, "event loop: longest gap %lld ms\n",
                     static_cast<long long>(window_.longestEventGapMs()));
        std::fflush(config_.err);
    }
    if (engine_.settingsWriteResult() != 0) {
        std::fprintf(config_.err, "zarvio: the settings of this run could not be saved: %s\n",
                     std::strerror(engine_.settingsWriteResult()));
    }
    // A reader that went away (EPIPE) knows it; any other failure is said.
    const int writeError = printer_->writeError();
    if (writeError != 0 && writeError != EPIPE) {
        std::fprintf(config_.err, "zarvio: cannot write the readouts: %s\n",
                     std::strerror(writeError));
    }
    settingsSaver_->stop();
    window_.setEngine(nullptr);
    window_.hide();
    return snapshotFailed || writeError != 0 ? 1 : code;
}

} // namespace zarvio
