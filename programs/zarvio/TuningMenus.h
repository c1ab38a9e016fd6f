// TuningMenus: the Instrument menu's Temperament and Transpose submenus. Temperament lists equal
// temperament (the default), the historical temperaments and just intonation, a Tonic submenu
// (C to B) and "Load Scala file…"; Transpose lists concert pitch and the transposing
// instruments' keys. A choice applies to the engine at once and is remembered in the desktop
// preferences; a scale file that cannot be read is reported in a box and changes nothing.
// GUI (engine) thread only.
#pragma once

#include "analysis/Temperament.h"
#include "app/TunerEngine.h"

#include <QObject>
#include <string>

class QAction;
class QMenu;

namespace platform {
class DesktopPreferences;
class MainWindow;
} // namespace platform

namespace zarvio {

// What the notes are tuned to and how they are named.
struct TuningChoice {
    analysis::TemperamentKind kind = analysis::TemperamentKind::Equal;
    int tonic = 0;         // pitch class 0 (C) .. 11 (B)
    std::string scalaPath; // the scale file, for kind Scala
    int transposition = 0; // written minus sounding NoteNumber
};

// The choice the preferences hold; anything unset or unknown is the default.
TuningChoice ReadTuningChoice(const platform::DesktopPreferences& preferences);
// Keeps choice in preferences (a default is removed rather than written).
void StoreTuningChoice(platform::DesktopPreferences& preferences, const TuningChoice& choice);
// The temperament of choice into temperament; a scale file is read now, bounded. 0 when made,
// else why not in why ("line 4: ..."), with temperament unchanged: common::kErrFile for a file
// that cannot be read, common::kErrBadContent for one that is not a scale of twelve.
[[nodiscard]] int MakeChosenTemperament(const TuningChoice& choice,
                                        analysis::Temperament& temperament, std::string& why);

class TuningMenus final : public QObject {
public:
    // Adds the submenus to the window's Instrument menu; preferences may be null (nothing
    // remembered). The engine is told the choice it starts with by apply.
    TuningMenus(platform::MainWindow& window, app::TunerEngine& engine,
                platform::DesktopPreferences* preferences);
    ~TuningMenus() override;

    // Makes choice the engine's and checks it in the menus; remembered when asked. A scale file
    // that cannot be used changes nothing: MakeChosenTemperament's code, and lastError says why.
    // The menus' own choices report that in a box.
    enum class Remember { No, Yes };
    [[nodiscard]] int apply(const TuningChoice& choice, Remember remember);
    const TuningChoice& choice() const { return choice_; }
    const std::string& lastError() const { return lastError_; }

    QMenu* temperamentMenu() const { return temperamentMenu_; }
    QMenu* transposeMenu() const { return transposeMenu_; }
    // As "Load Scala file…" does once the file is picked: apply's code.
    int loadScalaFile(const std::string& path);

private:
    void check();
    void askForScalaFile();
    int choose(const TuningChoice& choice);

    platform::MainWindow& window_;
    app::TunerEngine& engine_;
    platform::DesktopPreferences* preferences_;
    TuningChoice choice_;
    std::string lastError_;
    QMenu* temperamentMenu_ = nullptr;
    QMenu* tonicMenu_ = nullptr;
    QMenu* transposeMenu_ = nullptr;
    QAction* scalaEntry_ = nullptr; // the loaded file, checked while it is the temperament
};

} // namespace zarvio
