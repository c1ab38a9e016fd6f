// ShellProgram: the desktop program assembled: the window, the screen's BlitBuf, the capture
// module and output stream over the devices it is given, the diagnostics and the tuner engine,
// with the engine driven by the window's loop. Headless runs print every pitch readout as a
// line. main() gives it the real clock and devices; tests give it a simulated clock and fakes.
// GUI (engine) thread only; a QApplication must exist.
#pragma once

#include "app/TunerEngine.h"
#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "diag/Diagnostics.h"
#include "platform/posix/DesktopPreferences.h"
#include "platform/qt/EngineDriver.h"
#include "platform/qt/MainWindow.h"
#include "platform/qt/QtBlitBuf.h"
#include "programs/zarvio/ControlInput.h"
#include "programs/zarvio/InputDeviceMenu.h"
#include "programs/zarvio/LevelMeter.h"
#include "programs/zarvio/RecordControl.h"
#include "programs/zarvio/ReportWindow.h"
#include "services/CaptureDevice.h"
#include "services/Clock.h"
#include "services/OutputDevice.h"
#include "services/SettingsStore.h"

#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace zarvio {

// The engine behind the window's EngineDriver.
class ShellEngine final : public platform::EngineDriver {
public:
    explicit ShellEngine(app::TunerEngine& engine) : engine_(engine) {}
    int start(int width, int height) override { return engine_.start(width, height); }
    void tick() override { engine_.tick(); }
    void shutdown() override { engine_.shutdown(); }
    void pause() override { engine_.pause(); }
    void resume() override { engine_.resume(); }
    bool command(int id) override { return engine_.command(id); }
    bool tap(int x, int y) override { return engine_.tap(x, y); }
    platform::EngineStatus status() const override
    {
        platform::EngineStatus s;
        s.frozen = engine_.frozen();
        s.inputStalled = engine_.inputStalled();
        s.word = engine_.statusWord();
        char label[32];
        engine_.modeLabel(label, sizeof label);
        s.mode = label;
        return s;
    }
    std::string toolTipAt(int x, int y) const override;

private:
    app::TunerEngine& engine_;
};

// One line per analysed frame that yields a pitch: "12.3456 s  E2  -3.2 cents  82.26 Hz".
// endWait, when set, ends the engine's wait for audio once it returns true (the input has
// nothing more to give, or the window is to quit), so the window's loop sees its quit. A line
// that cannot be written (the reader of a pipe has gone: SIGPIPE is ignored) ends the printing
// and is reported once through writeFailed.
class ReadoutPrinter final : public app::EngineObserver {
public:
    // out null: nothing is printed (the window shows the readouts).
    ReadoutPrinter(std::FILE* out, std::function<bool()> endWait,
                   std::function<void()> writeFailed = {})
        : out_(out), endWait_(std::move(endWait)), writeFailed_(std::move(writeFailed))
    {
    }
    void frameAnalysed(const app::FrameReport& report) override;
    bool endWait() override { return endWait_ && endWait_(); }
    unsigned long linesPrinted() const { return lines_; }
    // The errno of the write that failed, 0 while none has.
    int writeError() const { return writeError_; }

    // With a capture module, also prints the input's peak once per second of captured audio
    // ("input peak -23.4 dBFS"), and a line when a hint begins (too quiet, clipping).
    void setLevelSource(const audio::SoundIn* soundIn) { levelSource_ = soundIn; }
    static std::string FormatLevel(float peakDbfs);
    static std::string FormatHint(audio::InputLevel::Hint hint, float peakDbfs, int gainDb,
                                  audio::SoundIn::GainMode mode = audio::SoundIn::GainMode::Fixed);

    // The line for a report (without its newline), empty when it yields nothing.
    static std::string FormatReadout(const app::FrameReport& report, uint32_t rate);

private:
    void printLevel(const app::FrameReport& report);
    // Writes line and its newline: 0, or the errno of the write that failed, ever after.
    int writeLine(const std::string& line);

    std::FILE* out_;
    std::function<bool()> endWait_;
    std::function<void()> writeFailed_;
    unsigned long lines_ = 0;
    const audio::SoundIn* levelSource_ = nullptr;
    uint64_t nextLevelSample_ = 0;
    audio::InputLevel::Hint hintShown_ = audio::InputLevel::Hint::None;
    int writeError_ = 0;
};

struct ProgramDevices {
    services::Clock& clock;
    services::CaptureDevice& capture;
    services::OutputDevice& output;
    services::SettingsStore& settings;
    std::function<bool()> inputEnded; // for a file as the microphone; may be empty
    ControlInput* control = nullptr;  // --control commands; not owned; may be null
};

class ShellProgram {
public:
    ShellProgram(const platform::WindowConfig& config, const ProgramDevices& devices);
    ShellProgram(const ShellProgram&) = delete;
    ShellProgram& operator=(const ShellProgram&) = delete;

    // Shows the window and runs the loop until quit; quits by itself after `seconds` (0: never);
    // saves the composed screen to snapshotFile (empty: none) after the last tick. Returns the
    // program's exit status: 0, also when the engine did not start (it showed why), or 1 when
    // the snapshot cannot be written. loopReport prints "event loop: longest gap N ms" on the
    // error stream after the loop.
    int run(int seconds = 0, const QString& snapshotFile = QString(), bool loopReport = false);

    // Quits as the time limit does: the loop ends after one more tick, a box waiting for a click
    // is closed, and the engine shuts down (storing the settings). Also from a quit signal.
    void requestQuit();
    // Stores what the run changed in the settings now, for a way out that skips the shutdown (the
    // display's connection lost). Window thread.
    void saveSettingsNow() { (void)engine_.saveSettingsChanges(); }
    // How soon a change of the settings is stored, so that of two runs at once the later change
    // of each setting wins.
    static constexpr int kSettingsSaveMs = 500;

    // The window's input choice (made by main over the program's capture); not owned; may be
    // null. Its switches are made at the loop's turns, and a pending one ends the engine's wait.
    void setInputMenu(InputDeviceMenu* menu) { inputMenu_ = menu; }
    audio::SoundIn& soundIn() { return soundIn_; }
    // The input sensitivity, Auto or a fixed 0..30 dB (SoundIn's code and nothing changed
    // otherwise): applied to the capture at once and shown in the meter's menu. A choice made in
    // that menu is also stored in the preferences given to rememberSensitivityIn (saved at once).
    [[nodiscard]] int setSensitivity(audio::SoundIn::Sensitivity chosen);
    // The choice kept in the preferences ("auto" or the decibels); Auto when none is, or it is
    // not one of those.
    static audio::SoundIn::Sensitivity
    SavedSensitivity(const platform::DesktopPreferences& preferences);
    static void KeepSensitivity(platform::DesktopPreferences& preferences,
                                audio::SoundIn::Sensitivity chosen);
    void rememberSensitivityIn(platform::DesktopPreferences* preferences)
    {
        preferences_ = preferences;
    }
    LevelMeter* levelMeter() { return levelMeter_; }
    RecordControl& recordControl() { return *record_; }
    // The report window, made when first asked for (a child window of the tuner's).
    ReportWindow& report();
    // "Open take..." (Ctrl+O): the report of a file the user chooses.
    QAction* openTakeAction() const { return openTake_; }

    platform::MainWindow& window() { return window_; }
    app::TunerEngine& engine() { return engine_; }
    platform::QtBlitBuf& blitBuf() { return blitBuf_; }
    const ReadoutPrinter* readouts() const { return printer_.get(); }

private:
    // The constructor's steps: the parts of the window that the program adds.
    void makeSettingsSaver();
    void makeLevelMeter();
    void addRecordControl();
    void addOpenTakeAction();
    void applyControl();
    void turn();

    platform::WindowConfig config_;
    ControlInput* control_;
    InputDeviceMenu* inputMenu_ = nullptr;
    platform::QtBlitBuf blitBuf_;
    platform::MainWindow window_;
    app::YieldingClock captureClock_; // the capture restart's pause keeps the window alive
    audio::SoundIn soundIn_;
    audio::SoundOut soundOut_;
    diag::Diagnostics diagnostics_;
    std::unique_ptr<ReadoutPrinter> printer_;
    std::unique_ptr<RecordControl> record_; // before soundIn_ goes
    ReportWindow* report_ = nullptr;        // owned by the window, once made
    QAction* openTake_ = nullptr;
    app::TunerEngine engine_;
    ShellEngine driver_;
    LevelMeter* levelMeter_ = nullptr; // owned by the window's bar
    platform::DesktopPreferences* preferences_ = nullptr;
    bool readingHeld_ = false;        // what the canvas's accessible text says
    QTimer* settingsSaver_ = nullptr; // owned by the window; stops after a failed write
};

} // namespace zarvio
