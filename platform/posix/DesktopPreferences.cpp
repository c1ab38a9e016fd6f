/*
 * Keeps a sorted map of text entries in memory and moves it to and from one stored value. load()
 * hands the bytes it reads to parse(), which passes each line to setText(), so stored and newly
 * set entries meet the same key check and value cleaning. save() writes the text that format()
 * builds from the map. The setters change only memory, so nothing reaches the store before save().
 */
#include "platform/posix/DesktopPreferences.h"

#include "platform/posix/FileSettingsStore.h"

#include <cerrno>
#include <charconv>
#include <vector>

namespace platform {

namespace {

bool IsKey(std::string_view key)
{
    if (key.empty() || key.size() > 64)
        return false;
    for (char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'))
            return false;
    }
    return true;
}

// Control characters would break the line format; they become spaces.
std::string CleanValue(std::string_view value)
{
    std::string clean(value.substr(0, DesktopPreferences::kMaxValueBytes));
    for (char& c : clean) {
        // Without the cast, bytes from 0x80 up are negative where char is signed, and UTF-8
        // letters would become spaces.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    }
    return clean;
}

} // namespace

int DesktopPreferences::load()
{
    entries_.clear();
    std::vector<std::byte> buffer(kMaxFileBytes + 1); // a byte more tells a file too large
    std::size_t got = 0;
    const int result = store_.readValue(kKeyPath, kValueName, buffer, got);
    if (result == ENOENT)
        return 0; // never saved: nothing to read
    if (result != 0)
        return result;
    if (got > kMaxFileBytes)
        return EFBIG;
    parse(std::string_view(reinterpret_cast<const char*>(buffer.data()), got));
    return 0;
}

int DesktopPreferences::save()
{
    const std::string text = format();
    return store_.writeValue(
        kKeyPath, kValueName,
        std::span(reinterpret_cast<const std::byte*>(text.data()), text.size()));
}

std::optional<std::string> DesktopPreferences::text(std::string_view key) const
{
    const auto found = entries_.find(key);
    if (found == entries_.end())
        return std::nullopt;
    return found->second;
}

std::optional<int> DesktopPreferences::integer(std::string_view key, int min, int max) const
{
    const auto found = entries_.find(key);
    if (found == entries_.end())
        return std::nullopt;
    const std::string& s = found->second;
    int value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The end check refuses trailing text: "12px" converts to 12 but stops at 'p'. An empty or
    // overflowing value sets error.
    if (error != std::errc() || end != s.data() + s.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

void DesktopPreferences::setText(std::string_view key, std::string_view value)
{
    if (!IsKey(key))
        return;
    entries_.insert_or_assign(std::string(key), CleanValue(value));
}

void DesktopPreferences::setInteger(std::string_view key, int value)
{
    setText(key, std::to_string(value));
}

void DesktopPreferences::remove(std::string_view key)
{
    const auto found = entries_.find(key);
    if (found != entries_.end())
        entries_.erase(found);
}

std::string DesktopPreferences::format() const
{
    std::string text;
    // A key holds no '=' and a value no line break, so parse() can split this text back
    // unambiguously.
    for (const auto& [key, value] : entries_) {
        text += key;
        text += '=';
        text += value;
        text += '\n';
    }
    return text;
}

// Adds to the entries already held; load() clears them first.
void DesktopPreferences::parse(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Moves on before the line is judged, so a skipped line cannot repeat the loop. A last
        // line without a line break is still read.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || !IsKey(line.substr(0, equals)))
            continue; // a comment, a blank or a damaged line
        setText(line.substr(0, equals), line.substr(equals + 1));
    }
}

DesktopPreferences& TheDesktopPreferences()
{
    static DesktopPreferences preferences(DefaultSettingsStore());
    return preferences;
}

} // namespace platform
