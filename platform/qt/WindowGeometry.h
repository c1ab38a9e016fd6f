// WindowGeometry: how large the window opens and where. The picture is shown at a whole scale
// (each pixel an s x s block of the screen's own pixels, at any device-pixel ratio); the default
// is the largest scale that leaves the window readable yet fits the screen with room for the
// desktop's panels, the screen's size counted in its own pixels too.
// Pure functions of the screen's numbers, so that tests need no screen of that size.
#pragma once

#include "gfx/DrawingArea.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <string>

namespace platform {

class DesktopPreferences;

// The window's code names the drawing area as the views do.
using gfx::kDrawingHeight;
using gfx::kDrawingWidth;
using gfx::kMenuBarHeight;
using gfx::kWindowHeight;

inline constexpr int kFitPercent = 85; // of the available height (and width) a window may take

// The largest whole scale in [1, maxScale] at which a window of base size (at scale 1) fits in
// 85 % of the available size; 1 when even that does not fit. 2 on a 1366 x 768 screen, 3 on
// 1920 x 1080 for the 240 x 294 window.
int FitScale(const QSize& available, const QSize& base, int maxScale);

struct ScaleChoice {
    int scale = 1;
    std::string note; // empty, or one line saying why a requested scale was reduced
};

// The scale to open with: the command line's (requested > 0) when it fits, else the largest that
// fits with a note; otherwise a remembered one (> 0), reduced to what fits without a note (the
// screen may have changed); otherwise FitScale.
ScaleChoice ChooseScale(int requested, int remembered, const QSize& available, const QSize& base,
                        int maxScale);

// Whether a window whose frame's top left is topLeft and whose size is size can be put back
// there: a strip along its top (where the title bar is) of at least 48 x 16 pixels lies on one of
// the screens' available areas.
bool PlaceIsOnScreen(const QPoint& topLeft, const QSize& size, const QList<QRect>& screens);

// The window's scale and the top left of its frame as last remembered: scale 0 and no place when
// unset or unreadable.
struct Placement {
    int scale = 0;
    std::optional<QPoint> topLeft;
};
Placement ReadPlacement(const DesktopPreferences& preferences);
// Sets the entries of what is given (a scale of 0 or no place leaves that entry as it was).
void StorePlacement(DesktopPreferences& preferences, const Placement& placement);

} // namespace platform
