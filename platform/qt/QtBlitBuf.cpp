// The Qt surface, fonts and presentation of the BlitBuf; see QtBlitBuf.h.
#include "platform/qt/QtBlitBuf.h"

#include "common/ErrorCodes.h"

#include <QColor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QRect>
#include <QStringList>

namespace platform {

namespace {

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
}

void QtBlitBuf::presentRect(int x, int y, int w, int h)
{
    if (target_) {
        target_->present(x, y, w, h);
    }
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
    if (!style.transparent) {
        painter.fillRect(painter.boundingRect(box, flags, string), ToQColor(style.background));
    }
    painter.setPen(ToQColor(style.foreground));
    painter.drawText(box, flags, string);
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
