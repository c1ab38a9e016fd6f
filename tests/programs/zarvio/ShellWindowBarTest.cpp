// The bar under the picture as the program assembles it (Instrument, Input and Help, the pause
// and exit buttons, the record button and the level meter): at every scale each label gets the
// width its text needs and every control lies inside the window, so none is cut ("nstrumen").
#include "gfx/DrawingArea.h"
#include "platform/virtual/MemorySettingsStore.h"
#include "platform/virtual/NullOutputDevice.h"
#include "platform/virtual/SimulatedClock.h"
#include "programs/zarvio/InputDeviceMenu.h"
#include "programs/zarvio/InputSwitch.h"
#include "programs/zarvio/ShellProgram.h"
#include "tests/support/ScriptedCaptureDevice.h"

#include <QCoreApplication>
#include <QToolButton>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>

namespace zarvio {
namespace {

std::unique_ptr<services::CaptureDevice> Microphone(platform::SimulatedClock& clock)
{
    auto device = std::make_unique<support::ScriptedCaptureDevice>();
    device->pace(clock, [](uint64_t) { return int16_t{0}; });
    return device;
}

TEST(ShellWindowBar, EveryControlShowsWholeAtEveryScale)
{
    for (const int scale : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        platform::SimulatedClock clock;
        platform::NullOutputDevice output{clock};
        platform::MemorySettingsStore store;
        InputSwitch input(Microphone(clock), "mic",
                          [&clock](const std::string&) { return Microphone(clock); });
        platform::WindowConfig config;
        config.scale = scale;
        config.out = std::tmpfile();
        config.err = std::tmpfile();
        {
            ShellProgram program(config, ProgramDevices{clock, input, output, store, {}});
            InputDeviceMenu menu(
                program.window(), program.soundIn(), input,
                [] {
                    return std::vector<InputChoice>{{"Mic", "mic"}};
                },
                nullptr);
            program.setInputMenu(&menu);
            menu.addTrailingAction(program.recordControl().action());
            program.window().show();
            ASSERT_EQ(program.engine().start(gfx::kDrawingWidth, gfx::kDrawingHeight), 0);
            QCoreApplication::processEvents();
            auto* bar = program.window().findChild<QWidget*>(QStringLiteral("menuBar"));
            ASSERT_NE(bar, nullptr);
            std::map<int, QString> labels; // by their place in the bar
            int shown = 0;
            for (QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!w->isVisible()) {
                    continue;
                }
                ++shown;
                auto* button = qobject_cast<QToolButton*>(w);
                const QString label = button ? button->text() : QString();
                SCOPED_TRACE(label.isEmpty() ? w->metaObject()->className() : label.toStdString());
                // The image buttons and the meter have sizes of their own; a label needs its
                // text's.
                if (!label.isEmpty()) {
                    labels[w->x()] = label;
                    EXPECT_GE(w->width(), w->sizeHint().width()) << "the label is cut";
                }
                EXPECT_GE(w->x(), 0);
                EXPECT_LE(w->geometry().right(), bar->width() - 1) << "past the bar's end";
            }
            QStringList inOrder;
            for (const auto& [x, label] : labels) {
                inOrder << label;
            }
            EXPECT_EQ(inOrder.join(QLatin1Char(' ')).toStdString(), "&Instrument In&put &Help");
            EXPECT_GE(shown, 9) << "three drop-downs, two separators, pause, exit, record, meter";
            program.engine().shutdown();
        }
        std::fclose(config.out);
        std::fclose(config.err);
    }
}

} // namespace
} // namespace zarvio
