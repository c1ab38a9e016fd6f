// Mode: what the tuner compares a pitch with. An instrument's open strings (Guitar to Cello), a
// tuning of the user's own (Custom 1, Custom 2), or the nearest semitone (General, and Singing,
// which folds no octaves). The menu's ids and the settings record's codes are converted to and
// from it where they meet the tuner: the engine's command handler and the record's reader.
#pragma once

namespace tuning {

enum class Mode { Guitar, Violin, Viola, Cello, Custom1, Custom2, General, Singing };

// Every mode, in the Instrument menu's order.
inline constexpr Mode kModes[] = {Mode::Guitar,  Mode::Violin,  Mode::Viola,   Mode::Cello,
                                  Mode::Custom1, Mode::Custom2, Mode::General, Mode::Singing};

} // namespace tuning
