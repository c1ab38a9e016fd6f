// DesktopPreferences: what the desktop program keeps between runs beside the settings record but
// outside it, since the record's 104 bytes belong to the tuner: the input device, the window's
// scale and position, and whatever else the desktop adds. One small text file of "key=value"
// lines, the value "desktop" of the record's own key (so ~/.config/Ovik/desktop beside
// ~/.config/Ovik/257), written whole and atomically through the settings store. Keys this
// program does not know are kept as they were. Window (GUI) thread only.
#pragma once

#include "services/SettingsStore.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The keys in use; each a word of [a-z0-9.] so that the file stays readable.
inline constexpr std::string_view kPrefInputDevice = "input.device"; // the name; empty: default
inline constexpr std::string_view kPrefWindowScale = "window.scale"; // 1..8
inline constexpr std::string_view kPrefWindowX = "window.x";         // frame's top left, pixels
inline constexpr std::string_view kPrefWindowY = "window.y";
// The sensitivity: kPrefInputGainAuto, or a fixed step in dB, 0..30.
inline constexpr std::string_view kPrefInputGain = "input.gain";
inline constexpr std::string_view kPrefInputGainAuto = "auto";
inline constexpr std::string_view kPrefTemperament = "tuning.temperament"; // its key: "vallotti"
inline constexpr std::string_view kPrefTonic = "tuning.tonic";             // pitch class 0..11
inline constexpr std::string_view kPrefScalaFile = "tuning.scala";         // the scale file's path
inline constexpr std::string_view kPrefTransposition = "tuning.transpose"; // its key: "bb"

class DesktopPreferences {
public:
    static constexpr std::string_view kKeyPath = "SOFTWARE\\Ovik";
    static constexpr std::string_view kValueName = "desktop";
    // A larger file is refused (load fails, as for an unreadable one) and left as it is: a
    // hand-kept file of many keys is read whole, and no one's huge file fills the memory.
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;
    static constexpr std::size_t kMaxValueBytes = 1024; // longer values are cut to this length

    explicit DesktopPreferences(services::SettingsStore& store) : store_(store) {}
    DesktopPreferences(const DesktopPreferences&) = delete;
    DesktopPreferences& operator=(const DesktopPreferences&) = delete;

    // Replaces what is held with the file's entries. A missing file gives none and 0; a file that
    // cannot be read gives none and the store's code. Malformed lines are skipped (and dropped
    // by the next save); the last of repeated keys wins.
    int load();
    // Writes every entry, keys in order. 0 or the store's code; on failure the file is unchanged.
    [[nodiscard]] int save();

    // The value, or nullopt when unset.
    std::optional<std::string> text(std::string_view key) const;
    // The value as a decimal integer within [min, max]; nullopt when unset, malformed or outside.
    std::optional<int> integer(std::string_view key, int min, int max) const;
    // Line breaks and other control characters in the value become spaces; a key that is not a
    // word of [a-z0-9.] is refused (nothing changes).
    void setText(std::string_view key, std::string_view value);
    void setInteger(std::string_view key, int value);
    void remove(std::string_view key);

    // The file's text for the entries held, and the entries of such a text (for tests).
    std::string format() const;
    void parse(std::string_view text);

private:
    services::SettingsStore& store_;
    std::map<std::string, std::string, std::less<>> entries_;
};

// The program's preferences over DefaultSettingsStore().
DesktopPreferences& TheDesktopPreferences();

} // namespace platform
