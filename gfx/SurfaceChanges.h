// SurfaceChanges: where a surface has changed since the window was last told, so that a
// presentation shows only that and never compares frames. One span of columns per row, the
// bounding span of whatever was written there; a take hands the changes out as bands of
// consecutive rows and forgets them. Main (window) thread only, like the surface it describes.
#pragma once

#include <functional>
#include <memory>

namespace gfx {

class SurfaceChanges {
public:
    // A rectangle handed out by take: columns x .. x + w - 1 of rows y .. y + h - 1.
    using Changed = std::function<void(int x, int y, int w, int h)>;

    // Sized for a width x height surface, all of it changed: nothing of a new surface has been
    // shown yet. The one operation that allocates.
    void reset(int width, int height);
    // No surface: nothing is recorded until the next reset.
    void release();

    // The rectangle changed; clipped to the surface.
    void add(int x, int y, int w, int h);
    // Columns left .. right - 1 of row changed; the caller keeps them inside the surface.
    void addRow(int row, int left, int right);

    // Calls changed for each band of rows of (x, y, w, h) (clipped to the surface) that holds
    // changes, as wide as its rows' changes inside the rectangle, top to bottom; then forgets
    // the changes inside the rectangle. A row whose changes reach past the rectangle on both
    // sides keeps its whole span: it is handed out again rather than lost.
    void take(int x, int y, int w, int h, const Changed& changed);
    bool empty() const { return top_ >= bottom_; }

private:
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<int[]> left_;  // per row; left_[r] >= right_[r]: nothing changed there
    std::unique_ptr<int[]> right_; // exclusive
    int top_ = 0;                  // rows top_ .. bottom_ - 1 may hold changes; none outside
    int bottom_ = 0;
};

} // namespace gfx
