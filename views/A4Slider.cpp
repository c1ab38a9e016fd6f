// The A4 slider's drawing and tap handling.
#include "views/A4Slider.h"

namespace views {

namespace {

int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    if (v < lo)
        return lo;
    return v > hi ? hi : v;
}

} // namespace

void A4Slider::init(int32_t xPixels, int32_t yPixels, int32_t widthPixels, int32_t heightPixels,
                    int32_t maximumValue, int32_t initialValue, gfx::Colour track,
                    gfx::Colour arrow, gfx::Colour mark, gfx::Colour flash)
{
    x = xPixels;
    y = yPixels;
    width = widthPixels;
    height = heightPixels;
    maximum = maximumValue;
    value = Clamp(initialValue, 0, maximum);
    trackLength = width - height - 6;
    knobWidth = 4;
    trackColour = track;
    arrowColour = arrow;
    markColour = mark;
    flashColour = flash;
}

int32_t A4Slider::along(int32_t forValue) const
{
    // A slider too small for a track, or without steps, keeps the knob at the track's start
    // rather than dividing by zero. Widened: the product leaves 32 bits for large maxima.
    if (maximum <= 0 || trackLength <= 0)
        return 0;
    return static_cast<int32_t>(int64_t{forValue} * trackLength / maximum);
}

int32_t A4Slider::knobLeft(int32_t forValue) const
{
    return trackLeft() - knobWidth / 2 + along(forValue);
}

void A4Slider::draw()
{
    layer.fillRect(x, y, width, height, gfx::palette::kBlack);

    // Outline arrowheads pointing outward at both ends.
    layer.colour = arrowColour;
    layer.drawArrow(x + height / 4, y + height / 2, -(height / 4));
    layer.drawArrow(x + width - height / 4, y + height / 2, height / 4);

    // The track, the knob as a taller outline, and the centre mark (the standard reference).
    layer.colour = trackColour;
    layer.fillRect(trackLeft(), y + height / 4, trackLength, height / 2);
    layer.drawRect(knobLeft(value), y, knobWidth, height - 1);
    layer.colour = markColour;
    layer.drawRect(trackLeft() + trackLength / 2 - knobWidth / 2, y + height / 4, knobWidth,
                   height / 2 - 1);
}

void A4Slider::setValue(int32_t newValue)
{
    const int32_t v = Clamp(newValue, 0, maximum);
    if (v == value)
        return;
    value = v;
    draw();
}

SliderSpot A4Slider::spotAt(int32_t px, int32_t py) const
{
    if (px < x || px > x + width || py < y || py > y + height)
        return SliderSpot::None;
    if (px < x + height / 2)
        return SliderSpot::StepDown;
    if (px > x + width - height / 2)
        return SliderSpot::StepUp;
    return SliderSpot::Track;
}

bool A4Slider::tap(int32_t px, int32_t py)
{
    const SliderSpot spot = spotAt(px, py);
    if (spot == SliderSpot::None)
        return false;
    flashLayer.colour = flashColour;
    if (spot == SliderSpot::StepDown) {
        // Left end: one step down; the flash shows even at the limit.
        if (value > 0)
            --value;
        flashLayer.fillArrow(x + height / 4, y + height / 2, 1 - height / 4);
    } else if (spot == SliderSpot::StepUp) {
        if (value < maximum)
            ++value;
        flashLayer.fillArrow(x + width - height / 4, y + height / 2, height / 4 - 1);
    } else {
        // On the track. The mapping starts at x + height / 2, a little left of the drawn track.
        const int64_t picked =
            trackLength > 0 ? (int64_t{px - height / 2 - x} * maximum) / trackLength : 0;
        value = static_cast<int32_t>(picked < 0 ? 0 : picked > maximum ? maximum : picked);
        flashLayer.fillRect(trackLeft() - (knobWidth - 2) / 2 + along(value), y, knobWidth - 2,
                            height);
    }
    draw();
    return true;
}

} // namespace views
