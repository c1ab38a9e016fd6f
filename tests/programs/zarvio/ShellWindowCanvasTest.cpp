// The canvas's fast presentation against Qt's own: the scaling gives the pixels of an unsmoothed
// drawImage for every RGB565 colour at each scale, the copy of what was painted reports exactly
// the pixels that differ, and the window's screen, frame after frame of partial changes, equals
// the surface drawn whole by Qt.
//
// Sections:
//   ---- the scaling
//   ---- the presented pixels
//   ---- the window's screen
#include "gfx/DrawingArea.h"
#include "platform/qt/CanvasPresenter.h"
#include "platform/qt/MainWindow.h"

#include <QApplication>
#include <QBackingStore>
#include <QPainter>
#include <QTest>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace zarvio {
namespace {

// ---------------------------------------------------------------- the scaling

// Every RGB565 colour once: 256 x 256, colour = y * 256 + x.
QImage EveryColour()
{
    QImage image(256, 256, QImage::Format_RGB16);
    for (int y = 0; y < 256; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.scanLine(y));
        for (int x = 0; x < 256; ++x) {
            row[x] = static_cast<uint16_t>(y * 256 + x);
        }
    }
    return image;
}

// What Qt draws for the logical rect of surface at scale s into an image of format.
QImage QtScaled(const QImage& surface, const QRect& logical, int s, QImage::Format format)
{
    QImage out(surface.size() * s, format);
    out.fill(0xff123456u);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(logical.topLeft() * s, logical.size() * s), surface, logical);
    return out;
}

TEST(CanvasScaling, GivesQtsPixelsForEveryColourAtEachScaleAndFormat)
{
    const QImage surface = EveryColour();
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32}) {
        for (int s : {1, 2, 3, 4, 5, 8}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " scale " << s);
            // The whole image, and a part away from the edges (the rest stays as it was).
            for (const QRect logical : {QRect(0, 0, 256, 256), QRect(7, 3, 61, 130)}) {
                const QImage expected = QtScaled(surface, logical, s, format);
                QImage got(surface.size() * s, format);
                got.fill(0xff123456u);
                platform::ScaleRgb16Into(surface, logical, s, got);
                ASSERT_EQ(got, expected) << logical.x() << "," << logical.y();
            }
        }
    }
}

TEST(CanvasScaling, ClipsToTheSurfaceAndRefusesWhatItCannotHold)
{
    const QImage surface = EveryColour();
    QImage got(512, 512, QImage::Format_RGB32);
    got.fill(0xff123456u);
    platform::ScaleRgb16Into(surface, QRect(200, 200, 100, 100), 2,
                             got); // reaches past the surface
    EXPECT_EQ(got, QtScaled(surface, QRect(200, 200, 56, 56), 2, QImage::Format_RGB32));
    QImage small(100, 100, QImage::Format_RGB32);
    small.fill(0xff000000u);
    const QImage before = small;
    platform::ScaleRgb16Into(surface, QRect(0, 0, 256, 256), 1,
                             small); // too small: nothing written
    EXPECT_EQ(small, before);
}

// ---------------------------------------------------------------- the presented pixels

std::vector<QRect> Changes(platform::PresentedPixels& shown, const QImage& surface,
                           const QRect& rect)
{
    std::vector<QRect> out;
    shown.forChanges(surface, rect, [&](const QRect& r) { out.push_back(r); });
    return out;
}

TEST(CanvasPresentedPixels, ReportsBandsOfTheRowsThatDifferAndWhatWasNeverPainted)
{
    QImage surface(40, 30, QImage::Format_RGB16);
    surface.fill(0);
    platform::PresentedPixels shown;
    // Never painted: all of it differs, clipped to the surface.
    EXPECT_EQ(Changes(shown, surface, QRect(-5, 0, 100, 10)),
              std::vector<QRect>{QRect(0, 0, 40, 10)});
    shown.painted(surface, QRect(0, 0, 40, 20));
    EXPECT_EQ(Changes(shown, surface, QRect(0, 0, 40, 20)), std::vector<QRect>{});
    // Rows 20.. were never painted.
    EXPECT_EQ(Changes(shown, surface, QRect(0, 15, 40, 10)),
              std::vector<QRect>{QRect(0, 20, 40, 5)});
    shown.painted(surface, QRect(0, 20, 40, 10));

    auto set = [&](int x, int y, uint16_t c) {
        reinterpret_cast<uint16_t*>(surface.scanLine(y))[x] = c;
    };
    set(3, 2, 1);
    set(9, 3, 1);  // rows 2 and 3: one band over columns 3..9
    set(20, 7, 1); // row 7 alone
    EXPECT_EQ(Changes(shown, surface, surface.rect()),
              (std::vector<QRect>{QRect(QPoint(3, 2), QPoint(9, 3)), QRect(20, 7, 1, 1)}));
    // Only inside the presented rectangle.
    EXPECT_EQ(Changes(shown, surface, QRect(0, 0, 10, 5)),
              std::vector<QRect>{QRect(QPoint(3, 2), QPoint(9, 3))});
    // Painted, the same pixels no longer differ; back to the old colour, they do again.
    shown.painted(surface, surface.rect());
    EXPECT_EQ(Changes(shown, surface, surface.rect()), std::vector<QRect>{});
    set(20, 7, 0);
    EXPECT_EQ(Changes(shown, surface, surface.rect()), std::vector<QRect>{QRect(20, 7, 1, 1)});
    // A part painted only in part, and everything after forget().
    shown.forgetRect(QRect(30, 25, 2, 2));
    EXPECT_EQ(Changes(shown, surface, QRect(25, 20, 15, 10)),
              std::vector<QRect>{QRect(30, 25, 2, 2)});
    shown.forget();
    EXPECT_EQ(Changes(shown, surface, QRect(1, 1, 2, 2)), std::vector<QRect>{QRect(1, 1, 2, 2)});
    // A surface of another size was never painted.
    shown.painted(surface, surface.rect());
    QImage other(41, 30, QImage::Format_RGB16);
    other.fill(0);
    EXPECT_EQ(Changes(shown, other, other.rect()), std::vector<QRect>{other.rect()});
}

// ---------------------------------------------------------------- the window's screen

// A stand-in engine that composes nothing: the test writes the surface itself.
class IdleEngine final : public platform::EngineDriver {
public:
    int start(int, int) override { return 0; }
    void tick() override {}
    void shutdown() override {}
    void pause() override {}
    void resume() override {}
    void repaint(int, int, int, int) override {}
    bool command(int) override { return true; }
    bool tap(int, int) override { return true; }
};

class CanvasScreen : public ::testing::Test {
protected:
    void make(int scale)
    {
        platform::WindowConfig config;
        config.scale = scale;
        config.headless = true;
        window = std::make_unique<platform::MainWindow>(blit, config);
        window->setEngine(&engine);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_EQ(blit.Init(gfx::kDrawingWidth, gfx::kDrawingHeight), 0);
        window->canvas()->update();
        settle();
    }
    void TearDown() override
    {
        window.reset();
        static_cast<void>(blit.Release());
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    uint16_t* row(int y)
    {
        const QImage& s = blit.surface();
        return reinterpret_cast<uint16_t*>(const_cast<uchar*>(s.constBits()) +
                                           static_cast<size_t>(y) * s.bytesPerLine());
    }
    // The canvas as the window's backing store holds it, as RGB32.
    QImage screen()
    {
        QPaintDevice* device = window->backingStore()->paintDevice();
        if (!device || device->devType() != QInternal::Image) {
            return QImage();
        }
        const QImage& store = *static_cast<QImage*>(device);
        return store.copy(window->canvas()->geometry()).convertToFormat(QImage::Format_RGB32);
    }
    // The whole surface as Qt draws it: the plain path.
    QImage expected()
    {
        return QtScaled(blit.surface(), blit.surface().rect(), window->scale(),
                        QImage::Format_RGB32);
    }

    platform::QtBlitBuf blit;
    IdleEngine engine;
    std::unique_ptr<platform::MainWindow> window;
};

TEST_F(CanvasScreen, FrameAfterFrameOfPartialChangesShowsTheSurfaceAsQtDrawsIt)
{
    make(3);
    ASSERT_FALSE(screen().isNull()) << "the backing store is not an image";
    // A 32-bit store: the canvas takes its own scaling there, which is what is compared.
    EXPECT_EQ(static_cast<QImage*>(window->backingStore()->paintDevice())->depth(), 32);
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int frame = 0; frame < 60; ++frame) {
        SCOPED_TRACE(frame);
        // 1. A few rectangles of new colours, presented whole (as MergePaint presents).
        for (int k = pick(4); k >= 0; --k) {
            const int x = pick(gfx::kDrawingWidth), y = pick(gfx::kDrawingHeight);
            const int w = 1 + pick(60), h = 1 + pick(40);
            const auto c = static_cast<uint16_t>(random());
            for (int yy = y; yy < std::min(y + h, gfx::kDrawingHeight); ++yy) {
                for (int xx = x; xx < std::min(x + w, gfx::kDrawingWidth); ++xx) {
                    row(yy)[xx] = c;
                }
            }
        }
        window->present(0, 0, gfx::kDrawingWidth, gfx::kDrawingHeight);
        // 2. Sometimes a pixel changes and changes back before the paint, presented both times.
        if (frame % 3 == 0) {
            const int x = pick(gfx::kDrawingWidth), y = pick(gfx::kDrawingHeight);
            const uint16_t old = row(y)[x];
            row(y)[x] = static_cast<uint16_t>(old ^ 0x0841);
            window->present(x, y, 1, 1);
            row(y)[x] = old;
            window->present(x, y, 1, 1);
        }
        // 3. Sometimes a paint that covers logical pixels only in part, from a surface changed
        //    for a moment without a present; the next present must mend the blocks it mixed,
        //    though the surface is back to what was painted before.
        if (frame % 5 == 1) {
            settle();
            uint16_t old[4];
            for (int xx = 10; xx < 14; ++xx) {
                old[xx - 10] = row(20)[xx];
                row(20)[xx] = static_cast<uint16_t>(old[xx - 10] ^ 0xFFFF);
            }
            window->canvas()->repaint(QRect(10 * 3 + 1, 20 * 3 + 2, 8, 2));
            for (int xx = 10; xx < 14; ++xx) {
                row(20)[xx] = old[xx - 10];
            }
            window->present(0, 0, gfx::kDrawingWidth, gfx::kDrawingHeight);
        }
        settle();
        ASSERT_EQ(screen(), expected());
    }
    // A new scale repaints everything.
    window->resize(gfx::kDrawingWidth * 2, gfx::kWindowHeight * 2);
    ASSERT_EQ(window->scale(), 2);
    row(100)[100] ^= 0xFFFF;
    window->present(0, 0, gfx::kDrawingWidth, gfx::kDrawingHeight);
    settle();
    EXPECT_EQ(screen(), expected());
    // And a grab (drawn by Qt) shows the same.
    EXPECT_EQ(window->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32), expected());
}

} // namespace
} // namespace zarvio
