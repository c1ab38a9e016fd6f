// The tuner's drawing area: the picture every view is laid out in, and the menu bar the window
// shows under it. The engine, the window, the analyzer and the tests size their layers by these.
#pragma once

namespace gfx {

inline constexpr int kDrawingWidth = 240;
inline constexpr int kDrawingHeight = 268;
inline constexpr int kMenuBarHeight = 26;
// The window at scale 1: the drawing area over the menu bar.
inline constexpr int kWindowHeight = kDrawingHeight + kMenuBarHeight; // 294

} // namespace gfx
