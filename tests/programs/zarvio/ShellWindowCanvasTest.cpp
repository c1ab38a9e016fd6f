// The canvas's fast presentation against Qt's own: the scaling gives the pixels of an unsmoothed
// drawImage for every RGB565 colour at each scale; the window's screen, frame after frame of
// partial changes, equals the surface drawn whole by Qt; and what the composition changed, and
// only that, is painted.
//
// Sections:
//   ---- the scaling
//   ---- the window's screen
#include "gfx/DrawingArea.h"
#include "gfx/Palette.h"
#include "gfx/PixelLayer.h"
#include "platform/qt/CanvasPresenter.h"
#include "platform/qt/MainWindow.h"

#include <QApplication>
#include <QBackingStore>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <functional>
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

// ---------------------------------------------------------------- the window's screen

// A stand-in engine that composes nothing: the test writes the surface itself.
class IdleEngine final : public platform::EngineDriver {
public:
    int start(int, int) override { return 0; }
    void tick() override {}
    void shutdown() override {}
    void pause() override {}
    void resume() override {}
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

// The region the canvas's paints covered since the last clear.
class PaintRecorder final : public QObject {
public:
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

// A layer of the drawing area's size with its own pixels.
struct FrameLayer {
    std::vector<uint16_t> pixels;
    gfx::PixelLayer layer;
    explicit FrameLayer(uint16_t fill)
        : pixels(size_t{gfx::kDrawingWidth} * gfx::kDrawingHeight, fill)
    {
        layer.init(gfx::kDrawingWidth, gfx::kDrawingHeight, pixels.data());
    }
    uint16_t& at(int x, int y) { return pixels[size_t(y) * gfx::kDrawingWidth + x]; }
};

TEST_F(CanvasScreen, OnlyWhatTheCompositionChangedIsPainted)
{
    using namespace gfx::palette;
    make(3);
    blit.setPresentTarget(window.get());
    PaintRecorder recorder;
    window->canvas()->installEventFilter(&recorder);
    FrameLayer trace(kGreen), upper(kBlack);
    for (int y = 100; y < 140; ++y) {
        for (int x = 50; x < 90; ++x) {
            upper.at(x, y) = kOrange; // covers the trace there
        }
    }
    auto compose = [&] {
        recorder.painted = QRegion();
        blit.MergePaint(trace.layer, upper.layer);
        settle();
    };
    auto block = [](int x, int y, int w = 1, int h = 1) {
        return QRegion(x * 3, y * 3, w * 3, h * 3);
    };
    compose(); // all of a new surface
    ASSERT_EQ(screen(), expected());

    struct Case {
        const char* what;
        std::function<void()> change;
        QRegion painted;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, QRegion()},
        {"a trace pixel that shows", [&] { trace.at(10, 20) = kWhite; }, block(10, 20)},
        {"a trace pixel under the static layer", [&] { trace.at(60, 110) = kWhite; }, QRegion()},
        {"a static pixel over the trace", [&] { upper.at(200, 250) = kBlue; }, block(200, 250)},
        {"a run in one row", [&] { std::fill_n(&trace.at(5, 7), 30, kRed); }, block(5, 7, 30)},
        {"two rows apart",
         [&] {
             trace.at(3, 30) = 0x0001;
             trace.at(230, 260) = 0x0001;
         },
         block(3, 30) + block(230, 260)},
        {"a static pixel back to see-through", [&] { upper.at(200, 250) = kBlack; },
         block(200, 250)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        compose();
        EXPECT_EQ(recorder.painted, c.painted);
        ASSERT_EQ(screen(), expected());
    }
    window->canvas()->removeEventFilter(&recorder);
    blit.setPresentTarget(nullptr);
}

} // namespace
} // namespace zarvio
