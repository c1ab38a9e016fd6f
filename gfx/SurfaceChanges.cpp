// The record of a surface's changes; see SurfaceChanges.h.
#include "gfx/SurfaceChanges.h"

#include <algorithm>
#include <cstdint>

namespace gfx {

void SurfaceChanges::reset(int width, int height)
{
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    left_ = std::make_unique<int[]>(static_cast<size_t>(height_));
    right_ = std::make_unique<int[]>(static_cast<size_t>(height_));
    std::fill_n(right_.get(), height_, width_);
    top_ = 0;
    bottom_ = height_;
}

void SurfaceChanges::release()
{
    left_.reset();
    right_.reset();
    width_ = height_ = top_ = bottom_ = 0;
}

void SurfaceChanges::add(int x, int y, int w, int h)
{
    // 64-bit, so that x + w cannot overflow.
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const auto right = static_cast<int>(std::clamp<int64_t>(int64_t{x} + w, 0, width_));
    const auto bottom = static_cast<int>(std::clamp<int64_t>(int64_t{y} + h, 0, height_));
    for (int row = top; row < bottom; ++row) {
        addRow(row, left, right);
    }
}

void SurfaceChanges::addRow(int row, int left, int right)
{
    if (left >= right || row < 0 || row >= height_) {
        return;
    }
    if (left_[row] >= right_[row]) {
        left_[row] = left;
        right_[row] = right;
    } else {
        left_[row] = std::min(left_[row], left);
        right_[row] = std::max(right_[row], right);
    }
    if (empty()) {
        top_ = row;
        bottom_ = row + 1;
    } else {
        top_ = std::min(top_, row);
        bottom_ = std::max(bottom_, row + 1);
    }
}

void SurfaceChanges::take(int x, int y, int w, int h, const Changed& changed)
{
    const int left = std::max(x, 0);
    const auto right = static_cast<int>(std::clamp<int64_t>(int64_t{x} + w, 0, width_));
    const int top = std::max({y, top_, 0});
    const auto bottom = static_cast<int>(
        std::min<int64_t>(std::clamp<int64_t>(int64_t{y} + h, 0, height_), bottom_));
    if (left >= right || top >= bottom) {
        return;
    }
    // 1. Bands of consecutive rows with changes inside the columns, each over their union.
    int bandTop = -1;
    int bandLeft = 0;
    int bandRight = 0;
    for (int row = top; row <= bottom; ++row) {
        const int from = row < bottom ? std::max(left_[row], left) : 0;
        const int to = row < bottom ? std::min(right_[row], right) : 0;
        if (from < to) {
            if (bandTop < 0) {
                bandTop = row;
                bandLeft = from;
                bandRight = to;
            } else {
                bandLeft = std::min(bandLeft, from);
                bandRight = std::max(bandRight, to);
            }
            // 2. Forget what lay inside the columns; a span that reaches past them on one side
            //    keeps that side, one that reaches past both stays whole.
            if (left <= left_[row] && right_[row] <= right) {
                left_[row] = right_[row] = 0;
            } else if (left <= left_[row]) {
                left_[row] = right;
            } else if (right_[row] <= right) {
                right_[row] = left;
            }
        } else if (bandTop >= 0) {
            changed(bandLeft, bandTop, bandRight - bandLeft, row - bandTop);
            bandTop = -1;
        }
    }
    // 3. A take over every row that may hold changes, all columns wide, leaves none.
    if (left == 0 && right == width_ && top <= top_ && bottom >= bottom_) {
        top_ = bottom_ = 0;
    }
}

} // namespace gfx
