// The menu and menu-bar command ids: the window's menus send them, the engine and the tuning
// modes act on them, and the instrument selection persists as one of them.
#pragma once

namespace services {

// Instrument menu.
inline constexpr int kCmdGuitar = 40019;
inline constexpr int kCmdViolin = 40020;
inline constexpr int kCmdViola = 40021;
inline constexpr int kCmdCello = 40022;
inline constexpr int kCmdSinging = 40023;
inline constexpr int kCmdGeneral = 40024;
inline constexpr int kCmdCustom1 = 40028;
inline constexpr int kCmdCustom2 = 40029;
inline constexpr int kCmdInfo = 40032;

// Help menu.
inline constexpr int kCmdAbout = 40003;
inline constexpr int kCmdManual = 40027;

// Test menu.
inline constexpr int kCmdTest = 40007;
inline constexpr int kCmdTestAll = 40011;
inline constexpr int kCmdTestSynth = 40012;
inline constexpr int kCmdTime = 40013;
inline constexpr int kCmdStatistics = 40014;
inline constexpr int kCmdTestApi = 40015;

struct MenuCommand {
    int id;
    const char* text; // the menu entry's label
};
// The Test menu's commands in the menu's order: the window lists them, and the engine hands each
// of them, and nothing else, to the diagnostics.
inline constexpr MenuCommand kTestMenuCommands[] = {
    {kCmdTest, "Test"},        {kCmdTestSynth, "Test Synth"},
    {kCmdTestApi, "Test API"}, {kCmdTestAll, "Test All"},
    {kCmdTime, "Time"},        {kCmdStatistics, "Statistics"},
};
constexpr bool IsTestCommand(int id)
{
    for (const MenuCommand& c : kTestMenuCommands) {
        if (c.id == id) {
            return true;
        }
    }
    return false;
}

// Menu-bar buttons and accelerators.
inline constexpr int kCmdQuitAccelerator = 1; // Ctrl+Q
inline constexpr int kCmdPause = 101;         // check button: freezes the analysis
inline constexpr int kCmdExit = 102;          // cross button

// The menu-bar drop-down buttons themselves.
inline constexpr int kCmdInstrumentMenu = 40016;
inline constexpr int kCmdHelpMenu = 40001;
inline constexpr int kCmdTestMenu = 40010;

} // namespace services
