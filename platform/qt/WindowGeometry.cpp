/*
 * Works out the whole scale a window opens at, tests whether a remembered position can still be
 * reached on a screen, and moves both to and from the stored preferences. ChooseScale caps a
 * requested or remembered scale at FitScale's result. A scale of 0 means none, so what
 * ReadPlacement gives for a missing entry can serve directly as the remembered scale.
 */
#include "platform/qt/WindowGeometry.h"

#include "platform/posix/DesktopPreferences.h"

#include <algorithm>

namespace platform {

int FitScale(const QSize& available, const QSize& base, int maxScale)
{
    if (base.width() <= 0 || base.height() <= 0)
        return 1;
    // In 64 bits: a screen's numbers times 85 stay far from overflow.
    const long long roomW = static_cast<long long>(std::max(available.width(), 0)) * kFitPercent;
    const long long roomH = static_cast<long long>(std::max(available.height(), 0)) * kFitPercent;
    int scale = 1;
    // Need grows with s, so the first misfit ends the search. For 240 x 294 on 1366 x 768, s = 2
    // needs 58800 of 65280 in height and s = 3 needs 88200, which leaves 2.
    for (int s = 2; s <= maxScale; ++s) {
        if (100LL * base.width() * s > roomW || 100LL * base.height() * s > roomH)
            break;
        scale = s;
    }
    return scale;
}

ScaleChoice ChooseScale(int requested, int remembered, const QSize& available, const QSize& base,
                        int maxScale)
{
    const int fit = FitScale(available, base, maxScale);
    ScaleChoice choice;
    if (requested > 0) {
        choice.scale = std::min(requested, fit);
        if (choice.scale < requested) {
            choice.note = "scale " + std::to_string(requested) + " does not fit the screen (" +
                          std::to_string(available.width()) + " x " +
                          std::to_string(available.height()) + " available); using " +
                          std::to_string(choice.scale);
        }
        return choice;
    }
    choice.scale = remembered > 0 ? std::min(remembered, fit) : fit;
    return choice;
}

bool PlaceIsOnScreen(const QPoint& topLeft, const QSize& size, const QList<QRect>& screens)
{
    // On a screen spanning x = 0 to 1365, a window at x = 1318 still shows 48 pixels and passes;
    // at 1319 it fails. All 16 rows must lie on that same screen.
    const QRect titleStrip(topLeft, QSize(std::max(size.width(), 48), 16));
    return std::any_of(screens.begin(), screens.end(), [&](const QRect& screen) {
        const QRect shared = screen & titleStrip;
        return shared.width() >= 48 && shared.height() >= 16;
    });
}

namespace {
constexpr int kMaxCoordinate = 1 << 20; // far beyond any desktop, far from overflow
} // namespace

Placement ReadPlacement(const DesktopPreferences& preferences)
{
    Placement placement;
    placement.scale = preferences.integer(kPrefWindowScale, 1, 8).value_or(0);
    const std::optional<int> x = preferences.integer(kPrefWindowX, -kMaxCoordinate, kMaxCoordinate);
    const std::optional<int> y = preferences.integer(kPrefWindowY, -kMaxCoordinate, kMaxCoordinate);
    // One coordinate alone gives no place.
    if (x && y)
        placement.topLeft = QPoint(*x, *y);
    return placement;
}

void StorePlacement(DesktopPreferences& preferences, const Placement& placement)
{
    if (placement.scale > 0)
        preferences.setInteger(kPrefWindowScale, placement.scale);
    if (placement.topLeft) {
        preferences.setInteger(kPrefWindowX, placement.topLeft->x());
        preferences.setInteger(kPrefWindowY, placement.topLeft->y());
    }
}

} // namespace platform
