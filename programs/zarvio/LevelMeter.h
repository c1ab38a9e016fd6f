// LevelMeter: the input's level at the right end of the menu bar, and the Sensitivity menu
// behind it. A small upright bar shows the recent peak of what the tuner hears (after the
// sensitivity gain) from -60 dBFS at the bottom to 0 at the top, with a white tick at the floor
// below which no note is found; green above the floor, amber below it, red while the input
// clips. Beside it a thin blue column rises with the gain in use (0 to +30 dB, the track's
// height). When the input has stayed below the floor for a few seconds while not silent, or
// clips, an arrow in the column's place points the way to turn the sensitivity (up amber, down
// red) and a tip says it in words once. A click opens the Sensitivity menu: Auto, then the fixed
// steps (0 to +30 dB).
// GUI (engine) thread only.
#pragma once

#include "audio/InputLevel.h"
#include "audio/SoundIn.h"

#include <QString>
#include <QToolButton>
#include <functional>
#include <optional>

class QActionGroup;
class QMenu;
class QTimer;

namespace zarvio {

class LevelMeter final : public QToolButton {
public:
    // At scale 1 (the bar is full with its menus: the meter is narrow and upright).
    static constexpr int kWidth = 13;
    static constexpr int kHeight = 26; // the bar's
    static constexpr float kLowestDbfs = -60.0f;
    static constexpr int kRefreshMs = 100;

    // chosen runs when the user picks Auto or a step in the menu (the caller applies and keeps
    // it).
    LevelMeter(QWidget* parent, const audio::SoundIn& soundIn,
               std::function<void(audio::SoundIn::Sensitivity)> chosen);

    // Size for the bar's scale s.
    void applyScale(int s);
    // Checks Auto, or the step of a fixed db (none when db lies between steps).
    void showSensitivity(audio::SoundIn::Sensitivity chosen);
    // Reads the level now, as the timer does every kRefreshMs.
    void refresh();
    // Whether a hint that begins is also said in a tip by the meter (off for a window that no
    // one sees: a headless run prints its hints instead).
    void setSpeaksHints(bool speaks) { speaksHints_ = speaks; }

    // What the meter shows (for tests and the tip).
    float shownDbfs() const { return shownDbfs_; }
    audio::InputLevel::Hint shownHint() const { return hint_; }
    QString hintText() const;
    QMenu* sensitivityMenu() const { return menu_; }
    QAction* autoAction() const { return auto_; }

    // The hint in words for a level, at a gain (the clip hint differs at 0 dB: nothing to lower
    // here, the system's input volume is too high). With Auto below its top the room's noise
    // holds the gain back, which raising it by hand would not cure.
    static QString HintText(audio::InputLevel::Hint hint, float peakDbfs, int gainDb,
                            audio::SoundIn::GainMode mode = audio::SoundIn::GainMode::Fixed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What a paint draws, at the current scale: a refresh that leaves it as it is repaints
    // nothing (each repaint costs a round trip to the X server).
    struct Look {
        int filled = 0;  // pixels of the bar lit
        int colour = 0;  // 0 green, 1 amber, 2 red
        int gainLit = 0; // pixels of the gain's column lit
        audio::InputLevel::Hint hint = audio::InputLevel::Hint::None;
        bool operator==(const Look&) const = default;
    };
    Look look() const;

    const audio::SoundIn& soundIn_;
    QMenu* menu_ = nullptr;
    QActionGroup* steps_ = nullptr; // Auto and the fixed steps
    QAction* auto_ = nullptr;
    QTimer* timer_ = nullptr;
    float shownDbfs_ = audio::InputLevel::kSilentDbfs;
    audio::InputLevel::Hint hint_ = audio::InputLevel::Hint::None;
    int scale_ = 1;
    bool speaksHints_ = true;
    std::optional<Look> painted_; // none before the first paint
    // What the tooltip says was built from.
    struct TipFacts {
        float peakDbfs = 0.0f;
        audio::InputLevel::Hint hint = audio::InputLevel::Hint::None;
        int gainDb = 0;
        audio::SoundIn::GainMode mode = audio::SoundIn::GainMode::Fixed;
        bool operator==(const TipFacts&) const = default;
    };
    std::optional<TipFacts> tipFacts_; // none before the first refresh
};

} // namespace zarvio
