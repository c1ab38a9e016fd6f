// The window's input choice over the assembled program (offscreen, simulated clock, scripted
// microphones made per device name): the menu's entries, a live switch that is remembered, a
// device that does not open, and a start with no input at all that keeps the window and recovers
// when an input is chosen.
//
// Sections:
//   ---- the fixture
//   ---- the input menu
//   ---- the switching device
#include "gfx/DrawingArea.h"
#include "platform/posix/DesktopPreferences.h"
#include "platform/virtual/MemorySettingsStore.h"
#include "platform/virtual/NullOutputDevice.h"
#include "platform/virtual/SimulatedClock.h"
#include "programs/zarvio/InputDeviceMenu.h"
#include "programs/zarvio/InputSwitch.h"
#include "programs/zarvio/ShellProgram.h"
#include "services/AudioFormat.h"
#include "tests/support/ReadStream.h"
#include "tests/support/ScriptedCaptureDevice.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <thread>

using services::kCaptureRate;

namespace zarvio {
namespace {

// ---------------------------------------------------------------- the fixture

// What a headless run printed less its input-level lines ("input peak ...", "input silent").
std::string Boxes(std::FILE* f)
{
    std::string kept;
    size_t from = 0;
    const std::string all = ReadAll(f);
    while (from < all.size()) {
        const size_t end = std::min(all.find('\n', from), all.size() - 1) + 1;
        const std::string line = all.substr(from, end - from);
        if (line.rfind("input ", 0) != 0) {
            kept += line;
        }
        from = end;
    }
    return kept;
}

class ShellInput : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (program) {
            program->engine().shutdown();
        }
        menu.reset();
        program.reset();
        input.reset();
        if (out) {
            std::fclose(out);
        }
    }

    // A paced microphone for a name; "broken" never opens, "none" has no device at all.
    std::unique_ptr<services::CaptureDevice> make(const std::string& name)
    {
        auto device = std::make_unique<support::ScriptedCaptureDevice>();
        if (name == "broken") {
            device->failOpens(-1);
        }
        if (name == "none") {
            device->setDeviceCount(0);
        }
        device->pace(clock, [](uint64_t) { return int16_t{0}; }); // silence: no readout lines
        made[name] = device.get();
        return device;
    }

    void build(const std::string& firstName, bool offerSilence)
    {
        out = std::tmpfile();
        input = std::make_unique<InputSwitch>(make(firstName), firstName,
                                              [this](const std::string& n) { return make(n); });
        input->offerSilence(offerSilence);
        platform::WindowConfig config;
        config.scale = 1;
        config.headless = true; // boxes are printed on out
        config.out = out;
        config.err = out;
        program = std::make_unique<ShellProgram>(config,
                                                 ProgramDevices{clock, *input, output, store, {}});
        menu = std::make_unique<InputDeviceMenu>(
            program->window(), program->soundIn(), *input,
            [] {
                return std::vector<InputChoice>{{"Mic A", "a"}, {"Mic B", "b"}, {"Gone", "broken"}};
            },
            &preferences);
        program->setInputMenu(menu.get());
        program->window().show();
        ASSERT_EQ(program->engine().start(gfx::kDrawingWidth, gfx::kDrawingHeight), 0)
            << ReadAll(out);
    }

    // One turn of the window's loop: events, the input switch, a tick.
    void turns(int n)
    {
        for (int i = 0; i < n; ++i) {
            QCoreApplication::processEvents();
            menu->applyPending();
            program->engine().tick();
        }
    }
    // Turns until the tuner has read more than `than` samples (a tick may end on the loop's
    // turn before any); false after 200.
    bool turnsUntilHeard(uint32_t than)
    {
        for (int i = 0; i < 200; ++i) {
            turns(1);
            if (program->soundIn().deliveredSamples() > than) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::pair<std::string, bool>> entries()
    {
        menu->refresh();
        std::vector<std::pair<std::string, bool>> list;
        for (QAction* a : menu->menu()->actions()) {
            if (!a->isSeparator()) {
                list.emplace_back(a->text().toStdString(), a->isChecked());
            }
        }
        return list;
    }

    void choose(const std::string& text)
    {
        menu->refresh();
        for (QAction* a : menu->menu()->actions()) {
            if (a->text().toStdString() == text) {
                a->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no entry " << text;
    }

    platform::SimulatedClock clock;
    platform::NullOutputDevice output{clock};
    platform::MemorySettingsStore store;
    platform::DesktopPreferences preferences{store};
    std::map<std::string, support::ScriptedCaptureDevice*> made;
    std::unique_ptr<InputSwitch> input;
    std::unique_ptr<ShellProgram> program;
    std::unique_ptr<InputDeviceMenu> menu;
    std::FILE* out = nullptr;
};

using Entries = std::vector<std::pair<std::string, bool>>;

// ---------------------------------------------------------------- the input menu

TEST_F(ShellInput, MenuListsTheDefaultFirstAndSwitchesLiveToTheChoiceItRemembers)
{
    build("", true);
    EXPECT_EQ(menu->button()->text(), "In&put"); // Alt+P
    // The button names the input in use, as the menu does, and its key.
    EXPECT_EQ(menu->button()->toolTip(), "Input: System default (Alt+P)");
    ASSERT_TRUE(turnsUntilHeard(0));
    support::ScriptedCaptureDevice* first = made[""];
    EXPECT_EQ(
        entries(),
        (Entries{{"System default", true}, {"Mic A", false}, {"Mic B", false}, {"Gone", false}}));
    // A real device opened: "no input" is no longer offered, so a later loss is reported.
    EXPECT_FALSE(input->silenceOffered());

    choose("Mic B");
    EXPECT_TRUE(menu->pending());
    const uint32_t before = program->soundIn().deliveredSamples();
    turns(4);
    EXPECT_FALSE(menu->pending());
    EXPECT_FALSE(first->isOpen());
    ASSERT_TRUE(made.count("b"));
    EXPECT_TRUE(made["b"]->isOpen());
    EXPECT_TRUE(turnsUntilHeard(before)); // the tuner hears the new one
    EXPECT_GT(made["b"]->deliveredSamples(), 0u);
    EXPECT_EQ(entries()[2], (std::pair<std::string, bool>{"Mic B", true}));
    EXPECT_EQ(menu->button()->toolTip(), "Input: Mic B (Alt+P)");
    EXPECT_EQ(preferences.text(platform::kPrefInputDevice), "b");
    EXPECT_TRUE(store.hasValue("SOFTWARE\\Ovik", "desktop"));

    // Choosing the one in use changes nothing; the default again forgets the choice.
    choose("Mic B");
    EXPECT_FALSE(menu->pending());
    choose("System default");
    turns(2);
    EXPECT_EQ(input->selected(), "");
    EXPECT_FALSE(preferences.text(platform::kPrefInputDevice));
    EXPECT_EQ(Boxes(out), ""); // no box on the way
}

TEST_F(ShellInput, ADeviceThatDoesNotOpenIsReportedAndTheOneBeforeTakenBack)
{
    build("a", true);
    turns(2);
    support::ScriptedCaptureDevice* a = made["a"];
    choose("Gone");
    turns(3);
    EXPECT_EQ(&input->current(), a); // the very same device
    EXPECT_TRUE(a->isOpen());
    EXPECT_FALSE(made["broken"]->isOpen());
    EXPECT_FALSE(input->silent());
    EXPECT_FALSE(menu->notice()->isVisible());
    const std::string box = ReadAll(out);
    EXPECT_NE(box.find("Input: The input \"broken\" did not open (code "), std::string::npos)
        << box;
    EXPECT_NE(box.find("The tuner still listens to the input before."), std::string::npos) << box;
    EXPECT_FALSE(preferences.text(platform::kPrefInputDevice)); // a failed choice is not remembered
    EXPECT_TRUE(turnsUntilHeard(program->soundIn().deliveredSamples()));
}

TEST_F(ShellInput, WithNoInputAtAllTheTunerRunsSaysSoAndRecoversOnAChoice)
{
    build("none", true);
    EXPECT_TRUE(input->silent());
    // Nothing is delivered: a tick waits (the stall recovery retries, still silently) until a
    // choice is pending, which ends the wait.
    QCoreApplication::processEvents();
    menu->applyPending();
    EXPECT_FALSE(menu->notice()->isHidden());
    EXPECT_NE(menu->notice()->text().toStdString().find("No audio input is working."),
              std::string::npos);
    EXPECT_EQ(entries().back(), (std::pair<std::string, bool>{"No input is working", false}));
    EXPECT_EQ(menu->button()->toolTip(), "Input: none is working (Alt+P)");
    choose("Mic A");
    program->engine().tick(); // returns: the pending choice ends its wait
    EXPECT_TRUE(turnsUntilHeard(0));
    EXPECT_FALSE(input->silent());
    EXPECT_TRUE(menu->notice()->isHidden());
    EXPECT_EQ(menu->button()->toolTip(), "Input: Mic A (Alt+P)");
    EXPECT_EQ(preferences.text(platform::kPrefInputDevice), "a");
    EXPECT_EQ(Boxes(out), ""); // a note on the terminal, no box
}

// The picture's tooltips in the program's words, as the controller finds its parts.
TEST_F(ShellInput, ThePicturesPartsSayWhatTheyDo)
{
    build("", true);
    const ShellEngine driver(program->engine());
    const views::Point a4 = program->engine().controller().spiral.notePoint(69.0f, 0);
    EXPECT_EQ(driver.toolTipAt(a4.x, a4.y), "Tap a note to hear it");
    EXPECT_NE(driver.toolTipAt(229, 12).find("Take A4 from the note just played"),
              std::string::npos);
    EXPECT_EQ(driver.toolTipAt(120, 262), ""); // the readout says it all itself
}

// ---------------------------------------------------------------- the switching device

TEST(InputSwitchDevice, NoInputOpensOnlyWhenOfferedAndNeverDelivers)
{
    support::ScriptedCaptureDevice* second = nullptr;
    auto none = std::make_unique<support::ScriptedCaptureDevice>();
    none->setDeviceCount(0);
    InputSwitch input(std::move(none), "x", [&](const std::string&) {
        auto d = std::make_unique<support::ScriptedCaptureDevice>();
        second = d.get();
        return d;
    });
    const services::WaveFormat format = services::MonoPcm16(kCaptureRate);
    EXPECT_EQ(input.deviceCount(), 0u);
    EXPECT_EQ(input.failure(), "no audio input device");
    input.offerSilence(true);
    ASSERT_EQ(input.deviceCount(), 1u);
    ASSERT_EQ(input.open(0, format), 0);
    EXPECT_TRUE(input.silent());
    services::CaptureBlock block;
    uint8_t data[8] = {};
    block.data = data;
    block.bufferLength = sizeof data;
    EXPECT_EQ(input.queue(block), 0);
    EXPECT_EQ(input.start(), 0);
    EXPECT_EQ(input.takeCompleted(), nullptr);
    EXPECT_EQ(input.reset(), 0);
    EXPECT_EQ(input.close(), 0);

    input.select("y");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(&input.current(), second);
    EXPECT_EQ(input.selected(), "y");
    ASSERT_EQ(input.deviceCount(), 2u); // still offered until a real device opens
    ASSERT_EQ(input.open(0, format), 0);
    EXPECT_FALSE(input.silent());
    EXPECT_FALSE(input.silenceOffered());
    EXPECT_EQ(input.failure(), "");
    EXPECT_EQ(input.close(), 0);
    ASSERT_TRUE(input.selectPrevious());
    EXPECT_EQ(input.selected(), "x");
    ASSERT_TRUE(input.selectPrevious()); // and back again
    EXPECT_EQ(&input.current(), second);
}

// A device that counts the live ones and says on which thread it went.
class CountedDevice final : public services::CaptureDevice {
public:
    struct Tally {
        std::atomic<int> live{0};
        std::atomic<int> goneOnCaller{0};
        std::thread::id caller = std::this_thread::get_id();
    };
    explicit CountedDevice(Tally& tally) : tally_(tally) { ++tally_.live; }
    ~CountedDevice() override
    {
        if (std::this_thread::get_id() == tally_.caller)
            ++tally_.goneOnCaller;
        --tally_.live;
    }
    unsigned deviceCount() override { return 1; }
    int open(unsigned, const services::WaveFormat&) override { return 0; }
    int queue(services::CaptureBlock&) override { return 0; }
    services::CaptureBlock* takeCompleted() override { return nullptr; }
    int start() override { return 0; }
    int stop() override { return 0; }
    int reset() override { return 0; }
    int close() override { return 0; }
    int lastError() const override { return 0; }
    void clearLastError() override {}

private:
    Tally& tally_;
};

// Switching back and forth keeps only the device in use and the one before it (for a switch that
// fails); the others go, and not on the thread that switches.
TEST(InputSwitchDevice, ReplacedDevicesGoOffTheSwitchingThread)
{
    CountedDevice::Tally tally;
    {
        InputSwitch input(std::make_unique<CountedDevice>(tally), "a", [&](const std::string&) {
            return std::make_unique<CountedDevice>(tally);
        });
        for (int i = 0; i < 400; ++i)
            input.select(i % 2 == 0 ? "b" : "a");
        for (int i = 0; i < 500 && input.releasesPending() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(input.releasesPending(), 0u);
        EXPECT_EQ(tally.live.load(), 2) << "replaced devices kept";
        EXPECT_EQ(tally.goneOnCaller.load(), 0);
        EXPECT_TRUE(input.selectPrevious()); // the one before is still there to go back to
    }
    EXPECT_EQ(tally.live.load(), 0);
}

} // namespace
} // namespace zarvio
