// QtBlitBuf: the screen's BlitBuf. The surface is a QImage in RGB565 (Format_RGB16) whose memory
// SurfaceBlitBuf's operations write directly; text is drawn with QPainter, bitmaps come from the
// embedded resources, and presented rectangles go to the window through a PresentTarget. GUI thread
// only; a QGuiApplication must exist before Init (the fonts are loaded then).
//
// Fonts: the program font (the note readout's 20-pixel semi-bold face) is DejaVu Sans Bold at
// pixel size 20, DejaVu having no semi-bold face; the default font is DejaVu Sans at 11 pixels.
// Both are loaded from their files, so every machine renders the same pixels. A missing program
// font falls back to the default font, a missing default font to the application's font.
#pragma once

#include "gfx/SurfaceBlitBuf.h"
#include "resources/Bitmaps.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <map>
#include <vector>

namespace platform {

// The window's side of presentation: told which rectangle of the surface changed since it was
// last told. It should repaint that part of itself from QtBlitBuf::surface(); the rest of the
// surface is as the window last showed it. Its paint shows the surface as it is and never
// composes.
class PresentTarget {
public:
    virtual ~PresentTarget() = default;
    virtual void present(int x, int y, int w, int h) = 0;
};

inline constexpr const char* kProgramFontFile =
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline constexpr const char* kDefaultFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr int kProgramFontPixels = 20;
inline constexpr int kDefaultFontPixels = 11;

class QtBlitBuf : public gfx::SurfaceBlitBuf {
public:
    explicit QtBlitBuf(QString programFontFile = kProgramFontFile,
                       QString defaultFontFile = kDefaultFontFile);
    ~QtBlitBuf() override;

    // Where Present and MergePaintRect send the parts of their rectangles that changed; null
    // drops them. Not owned.
    void setPresentTarget(PresentTarget* target) { target_ = target; }

    // The surface as an image sharing its memory: valid from Init until Release, null otherwise.
    // Draw from it or copy() it; do not paint on it.
    const QImage& surface() const { return image_; }

    const QFont& programFont() const { return programFont_; }
    const QFont& defaultFont() const { return defaultFont_; }

protected:
    gfx::SurfaceMemory createSurface(int width, int height) override;
    void destroySurface() override;
    void presentRect(int x, int y, int w, int h) override;
    void renderText(const char* text, int length, int x, int y, int w, int h, gfx::TextAlign align,
                    gfx::TextFont font, const gfx::TextStyle& style) override;
    int renderBitmap(int bitmap, int x, int y, int w, int h) override;

private:
    // For renderText: the surface's pixels of ring kept in ringBefore_, and the bounds of those
    // outside box that differ from them now (empty: none).
    void keepRing(const QRect& ring);
    QRect changedInRing(const QRect& ring, const QRect& box) const;

    QString programFontFile_;
    QString defaultFontFile_;
    PresentTarget* target_ = nullptr;
    std::vector<uint16_t> memory_;     // rows of an even number of pixels: QImage wants 4-byte rows
    std::vector<uint16_t> ringBefore_; // as memory_; see keepRing
    int stride_ = 0;
    QImage image_;
    QFont programFont_;
    QFont defaultFont_;
    std::map<int, resources::DecodedBitmap> bitmaps_; // decoded on first use
};

} // namespace platform
