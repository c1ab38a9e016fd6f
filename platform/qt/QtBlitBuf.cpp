// The Qt surface, fonts and presentation of the BlitBuf; see QtBlitBuf.h.
#include "platform/qt/QtBlitBuf.h"

#include "common/ErrorCodes.h"

#include <QColor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QRect>
#include <QStringList>
#include <cstring>

namespace platform {

namespace {

// How far past its box a text's antialiased edges may reach.
constexpr int kInkMargin = 2;

// The family of a font file, loaded into the application once per process; empty if the file
// cannot be loaded.
QString FamilyOf(const QString& file)
{
    static std::map<QString, QString> loaded;
    const auto it = loaded.find(file);
    if (it != loaded.end()) {
        return it->second;
    }
    QString family;
    const int id = QFontDatabase::addApplicationFont(file);
    if (id >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            family = families.front();
        }
    }
    loaded.emplace(file, family);
    return family;
}

QColor ToQColor(gfx::Colour c)
{
    const uint32_t rgb = gfx::ToRgb24(c);
    return QColor(static_cast<int>(gfx::Rgb24Red(rgb)), static_cast<int>(gfx::Rgb24Green(rgb)),
                  static_cast<int>(gfx::Rgb24Blue(rgb)));
}

} // namespace

QtBlitBuf::QtBlitBuf(QString programFontFile, QString defaultFontFile)
    : programFontFile_(std::move(programFontFile)), defaultFontFile_(std::move(defaultFontFile))
{
    // Shaping and laying out a text is most of the readout's cost, and a render here depends
    // only on its arguments, the box's pixels and the fonts, which change only with Init.
    setTextCache(true);
}

QtBlitBuf::~QtBlitBuf()
{
    static_cast<void>(Release());
}

gfx::SurfaceMemory QtBlitBuf::createSurface(int width, int height)
{
    stride_ = width + (width & 1);
    memory_.assign(static_cast<size_t>(stride_) * height, 0);
    ringBefore_.assign(memory_.size(), 0);
    image_ = QImage(reinterpret_cast<uchar*>(memory_.data()), width, height, stride_ * 2,
                    QImage::Format_RGB16);
    if (image_.isNull()) {
        memory_.clear();
        return gfx::SurfaceMemory{};
    }

    const QString defaultFamily = FamilyOf(defaultFontFile_);
    defaultFont_ = defaultFamily.isEmpty() ? QGuiApplication::font() : QFont(defaultFamily);
    defaultFont_.setPixelSize(kDefaultFontPixels);
    const QString programFamily = FamilyOf(programFontFile_);
    if (programFamily.isEmpty()) {
        programFont_ = defaultFont_;
    } else {
        programFont_ = QFont(programFamily);
        programFont_.setWeight(QFont::Bold);
    }
    programFont_.setPixelSize(kProgramFontPixels);
    return gfx::SurfaceMemory{memory_.data(), stride_};
}

void QtBlitBuf::destroySurface()
{
    image_ = QImage();
    memory_.clear();
    memory_.shrink_to_fit();
    ringBefore_.clear();
    ringBefore_.shrink_to_fit();
}

void QtBlitBuf::presentRect(int x, int y, int w, int h)
{
    // Of the rectangle, the window is told only the parts that changed since it was last told;
    // the rest is on the screen already.
    takeChanges(x, y, w, h, [this](int cx, int cy, int cw, int ch) {
        if (target_) {
            target_->present(cx, cy, cw, ch);
        }
    });
}

void QtBlitBuf::renderText(const char* text, int length, int x, int y, int w, int h,
                           gfx::TextAlign align, gfx::TextFont font, const gfx::TextStyle& style)
{
    // A fresh image over the same memory: painting on it never detaches into a copy, whoever
    // holds surface().
    QImage target(reinterpret_cast<uchar*>(memory_.data()), width(), height(), stride_ * 2,
                  QImage::Format_RGB16);
    QPainter painter(&target);
    painter.setFont(font == gfx::TextFont::Program ? programFont_ : defaultFont_);
    // At the top of the box, spilling past it rather than clipped (the layer clips it).
    const int flags = Qt::AlignTop | Qt::TextDontClip |
                      (align == gfx::TextAlign::Left ? Qt::AlignLeft : Qt::AlignRight);
    const QRect box(x, y, w, h);
    const QString string = QString::fromLatin1(text, length);
    // The ring of pixels around the box, kept to find which of them the text changes: its
    // antialiased edges and a text longer than its box reach past the box, and the window must
    // be told of exactly what did.
    const QRect ring = box.adjusted(-kInkMargin, -kInkMargin, kInkMargin, kInkMargin) &
                       QRect(0, 0, width(), height());
    keepRing(ring);
    if (!style.transparent) {
        painter.fillRect(painter.boundingRect(box, flags, string), ToQColor(style.background));
    }
    painter.setPen(ToQColor(style.foreground));
    QRect drawn;
    painter.drawText(box, flags, string, &drawn);
    QRect spill = changedInRing(ring, box);
    if (!ring.contains(drawn.adjusted(-kInkMargin, -kInkMargin, kInkMargin, kInkMargin))) {
        spill |= drawn.adjusted(-kInkMargin, -kInkMargin, kInkMargin, kInkMargin); // past the ring
    }
    if (!spill.isEmpty()) {
        surfaceWritten(spill.x(), spill.y(), spill.width(), spill.height());
    }
}

void QtBlitBuf::keepRing(const QRect& ring)
{
    for (int row = ring.top(); row <= ring.bottom(); ++row) {
        std::memcpy(ringBefore_.data() + static_cast<size_t>(row) * stride_ + ring.left(),
                    memory_.data() + static_cast<size_t>(row) * stride_ + ring.left(),
                    sizeof(uint16_t) * static_cast<size_t>(ring.width()));
    }
}

QRect QtBlitBuf::changedInRing(const QRect& ring, const QRect& box) const
{
    QRect changed;
    for (int row = ring.top(); row <= ring.bottom(); ++row) {
        const uint16_t* now = memory_.data() + static_cast<size_t>(row) * stride_;
        const uint16_t* was = ringBefore_.data() + static_cast<size_t>(row) * stride_;
        const bool besideBox = row >= box.top() && row <= box.bottom();
        for (int col = ring.left(); col <= ring.right(); ++col) {
            if (besideBox && col == box.left()) {
                col = box.right(); // the box itself goes back into the layer
                continue;
            }
            if (now[col] != was[col]) {
                changed |= QRect(col, row, 1, 1);
            }
        }
    }
    return changed;
}

int QtBlitBuf::renderBitmap(int bitmap, int x, int y, int w, int h)
{
    auto it = bitmaps_.find(bitmap);
    if (it == bitmaps_.end()) {
        resources::DecodedBitmap decoded;
        if (!resources::LoadBitmap(bitmap, decoded)) {
            return common::kErrNotFound;
        }
        it = bitmaps_.emplace(bitmap, std::move(decoded)).first;
    }
    const resources::DecodedBitmap& image = it->second;
    copyToSurface(image.pixels.data(), image.width, image.height, x, y, w, h);
    return common::kOk;
}

} // namespace platform
