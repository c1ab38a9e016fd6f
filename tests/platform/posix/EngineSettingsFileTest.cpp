// The engine's settings through the file store: what one engine stores at shutdown, a second
// engine with a store of its own finds in the same folder.
#include "platform/posix/FileSettingsStore.h"
#include "services/CommandIds.h"
#include "tests/support/EngineRig.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using support::EngineRig;
using support::kHeight;
using support::kWidth;

namespace {

TEST(EngineSettingsFile, Custom2AndA4SurviveANewEngineOnTheSameFolder)
{
    const support::TempFolder folder("zarvio-engine-settings");
    ASSERT_FALSE(folder.path.empty());
    const fs::path& root = folder.path;
    std::vector<int> notes;
    {
        platform::FileSettingsStore store(root.string());
        EngineRig rig(&store);
        ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
        notes = support::EditCustom2(rig);
        ASSERT_EQ(notes.size(), 3u);
        ASSERT_EQ(rig.engine.controller().a4Hz(), 441.5f);
        rig.engine.shutdown();
    }
    const fs::path file = root / "Ovik" / "257";
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(fs::file_size(file), 104u);

    platform::FileSettingsStore store(root.string());
    EngineRig rig(&store);
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    const tuning::TunerController& c = rig.engine.controller();
    EXPECT_EQ(c.mode, tuning::Mode::Custom2);
    EXPECT_TRUE(c.customEditMode());
    EXPECT_EQ(c.a4Hz(), 441.5f);
    EXPECT_EQ(c.slider.value, 23);
    ASSERT_EQ(c.currentTuning.count, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.currentTuning.notes[i], notes[size_t(i)]) << i;
    EXPECT_EQ(rig.store.writeCount, 0); // the memory store stood aside
}

} // namespace
