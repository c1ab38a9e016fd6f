// The analyzer's picture, painted once for either writer: QImage for PNG, QSvgGenerator for SVG.
//
// Sections:
//   ---- colours, Qt and fonts
//   ---- painting
//   ---- the writers
#include "programs/analyze/NotePlot.h"

#include "app/NotePlotLayout.h"

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>
#include <cmath>
#include <cstdio>
#include <memory>

namespace platform {

namespace {

using Layout = app::NotePlotLayout;

// ---------------------------------------------------------------- colours, Qt and fonts

// The tuner's colours (its RGB565 values widened): the needle green out of tune and white in
// tune, the readout's yellow, the meter's grey shadow.
const QColor kBackground(0, 0, 0);
const QColor kInTune(255, 255, 255);
const QColor kOutOfTune(0, 243, 0); // 0x0780
const QColor kReadout(255, 255, 0); // 0xFFE0
const QColor kMeterGrey(128, 128, 128);
const QColor kBand(48, 48, 48); // the in-tune band: white at a fifth, over black
const QColor kSeparator(72, 72, 72);
const QColor kAxisText(176, 176, 176);

// Qt's fonts and painting need an application object; a program without a display starts one
// on the offscreen platform, whatever the environment asks for. Its warnings (no runtime folder
// and the like) are not the user's business: the picture's own failure is reported instead.
class QtForPainting {
public:
    QtForPainting()
    {
        if (QGuiApplication::instance())
            return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "zarvio-analyze: %s\n", text.toLocal8Bit().constData());
        });
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }

private:
    int argc_ = 1;
    char name_[16] = "zarvio-analyze";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

// DejaVu Sans from its files, for the same letters on every machine; Qt's default face without
// them. Set while a picture is painted.
QString regularFamily, boldFamily;

QString LoadFamily(const char* file)
{
    const int id = QFontDatabase::addApplicationFont(file);
    const QStringList found = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    return found.isEmpty() ? QFont().family() : found.front();
}

enum class Weight { Regular, Bold };

QFont Font(int pixels, Weight weight)
{
    const bool bold = weight == Weight::Bold;
    QFont font(bold ? boldFamily : regularFamily);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// ---------------------------------------------------------------- painting

QString Cents(double cents)
{
    double rounded = std::round(cents * 10.0) / 10.0;
    if (rounded == 0.0)
        rounded = 0.0; // never "-0.0"
    return QString::asprintf("%+.1f", rounded);
}

QString Seconds(double s)
{
    if (s >= 3600.0 && std::fmod(s, 3600.0) == 0.0)
        return QString::asprintf("%.0f h", s / 3600.0);
    if (s >= 60.0 && std::fmod(s, 60.0) == 0.0)
        return QString::asprintf("%.0f min", s / 60.0);
    return std::fmod(s, 1.0) == 0.0 ? QString::asprintf("%.0f s", s)
                                    : QString::asprintf("%.1f s", s);
}

void PaintLanes(QPainter& p, const Layout& layout)
{
    const double h = layout.laneHeight();
    for (size_t lane = 0; lane < layout.lanes.size(); ++lane) {
        const double top = layout.laneTop(lane);
        const double bandTop = layout.y(lane, Layout::kToleranceCents);
        const double bandBottom = layout.y(lane, -Layout::kToleranceCents);
        p.fillRect(
            QRectF(Layout::kLeft, bandTop, Layout::kRight - Layout::kLeft, bandBottom - bandTop),
            kBand);
        p.setPen(QPen(kMeterGrey, 1));
        const double centre = std::floor(layout.y(lane, 0.0)) + 0.5; // one crisp row
        p.drawLine(QPointF(Layout::kLeft, centre), QPointF(Layout::kRight, centre));
        if (lane > 0) {
            p.setPen(QPen(kSeparator, 1));
            const double row = std::floor(top) + 0.5;
            p.drawLine(QPointF(Layout::kLeft - 56, row), QPointF(Layout::kRight, row));
        }
        // The note's name as the readout shows it, and the scale's ends where there is room.
        p.setPen(kReadout);
        p.setFont(Font(std::clamp(static_cast<int>(h * 0.45), 10, 20), Weight::Bold)); // "C#4" fits
        p.drawText(QRectF(2, top, Layout::kLeft - 10, h), Qt::AlignRight | Qt::AlignVCenter,
                   QString::fromLatin1(layout.lanes[lane].note));
        if (h >= 70) {
            p.setPen(kAxisText);
            p.setFont(Font(10, Weight::Regular));
            p.drawText(QRectF(Layout::kRight + 4, top, 40, 14), Qt::AlignLeft | Qt::AlignTop,
                       "+50");
            p.drawText(QRectF(Layout::kRight + 4, top + h - 14, 40, 14),
                       Qt::AlignLeft | Qt::AlignBottom, "-50");
        }
    }
}

void PaintTimeAxis(QPainter& p, const Layout& layout)
{
    p.setPen(QPen(kMeterGrey, 1));
    p.drawLine(QPointF(Layout::kLeft, Layout::kBottom), QPointF(Layout::kRight, Layout::kBottom));
    p.setFont(Font(12, Weight::Regular));
    const double step = layout.tickStepS();
    for (int k = 0; k * step <= layout.durationS + 1e-9; ++k) {
        const double x = layout.x(k * step);
        p.setPen(QPen(kMeterGrey, 1));
        p.drawLine(QPointF(x, Layout::kBottom), QPointF(x, Layout::kBottom + 6));
        p.setPen(kAxisText);
        p.drawText(QRectF(x - 40, Layout::kBottom + 8, 80, 18), Qt::AlignHCenter | Qt::AlignTop,
                   Seconds(k * step));
    }
}

// Every shown frame of a note with a lane: white within the band, green outside; beyond the
// scale a small triangle at the lane's edge, as the meter's overflow marks.
void PaintFrames(QPainter& p, const Layout& layout, const std::vector<app::AnalyzerRow>& rows)
{
    p.setPen(Qt::NoPen);
    for (const app::AnalyzerRow& row : rows) {
        const int lane = row.yields ? layout.laneOf(row.target) : -1;
        if (lane < 0)
            continue;
        const double cents = row.cents;
        const double x = layout.x(row.timeS);
        const double y = layout.y(static_cast<size_t>(lane), cents);
        p.setBrush(std::fabs(cents) < Layout::kToleranceCents ? kInTune : kOutOfTune);
        if (std::fabs(cents) <= Layout::kFullScaleCents) {
            p.drawEllipse(QPointF(x, y), 2.2, 2.2);
        } else {
            const double d = cents > 0 ? 5.0 : -5.0; // pointing out of the lane
            QPainterPath triangle;
            triangle.moveTo(x, y - d);
            triangle.lineTo(x - 4, y);
            triangle.lineTo(x + 4, y);
            triangle.closeSubpath();
            p.drawPath(triangle);
        }
    }
}

// Each held note: a bar at its median from its first frame to its last, and the median in cents
// above it (below, where the lane's top leaves no room).
void PaintNotes(QPainter& p, const Layout& layout, const std::vector<app::HeldNote>& notes)
{
    p.setFont(Font(13, Weight::Bold));
    const QFontMetricsF metrics(p.font());
    for (const app::HeldNote& note : notes) {
        const int lane = layout.laneOf(note.target);
        if (lane < 0)
            continue;
        const double y = layout.y(static_cast<size_t>(lane), note.cents);
        const double x0 = layout.x(note.startS), x1 = std::max(layout.x(note.endS), x0 + 2.0);
        p.setPen(QPen(kReadout, 3, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(x0, y), QPointF(x1, y));
        const QString label = Cents(note.cents);
        const double w = metrics.horizontalAdvance(label) + 4;
        const double textHeight = metrics.height();
        double top = y - 4 - textHeight;
        if (top < layout.laneTop(static_cast<size_t>(lane)))
            top = y + 4;
        p.setPen(kReadout);
        p.drawText(QRectF((x0 + x1) / 2 - w / 2, top, w, textHeight), Qt::AlignCenter, label);
    }
}

void PaintHeading(QPainter& p, const std::string& title)
{
    p.setFont(Font(15, Weight::Regular));
    p.setPen(kAxisText);
    p.drawText(QRectF(Layout::kLeft - 56, 8, 760, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(title));
    // The key, right-aligned: white and green dots, the yellow median bar.
    p.setFont(Font(12, Weight::Regular));
    const QFontMetricsF metrics(p.font());
    const QString texts[] = {"within 5 cents", "outside", "median of a note"};
    double x = Layout::kRight;
    for (int k = 2; k >= 0; --k) {
        x -= metrics.horizontalAdvance(texts[k]);
        p.setPen(kAxisText);
        p.drawText(QRectF(x, 8, metrics.horizontalAdvance(texts[k]) + 2, 24),
                   Qt::AlignLeft | Qt::AlignVCenter, texts[k]);
        x -= 8;
        if (k == 2) {
            x -= 16;
            p.setPen(QPen(kReadout, 3, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(QPointF(x, 20), QPointF(x + 16, 20));
        } else {
            x -= 5;
            p.setPen(Qt::NoPen);
            p.setBrush(k == 0 ? kInTune : kOutOfTune);
            p.drawEllipse(QPointF(x + 2.5, 20), 3, 3);
        }
        x -= 18;
    }
}

void Paint(QPaintDevice& device, const std::vector<app::AnalyzerRow>& rows,
           const std::vector<app::HeldNote>& notes, double durationS, const std::string& title)
{
    const Layout layout = app::LayOutNotePlot(notes, durationS);
    QPainter p(&device);
    p.fillRect(QRect(0, 0, Layout::kWidth, Layout::kHeight), kBackground);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    PaintHeading(p, title);
    if (layout.lanes.empty()) {
        p.setPen(kAxisText);
        p.setFont(Font(16, Weight::Regular));
        p.drawText(QRectF(Layout::kLeft, Layout::kTop, Layout::kRight - Layout::kLeft,
                          Layout::kBottom - Layout::kTop),
                   Qt::AlignCenter, "no held notes");
    }
    PaintLanes(p, layout);
    PaintTimeAxis(p, layout);
    PaintFrames(p, layout, rows);
    PaintNotes(p, layout, notes);
}

// ---------------------------------------------------------------- the writers

bool IsSvg(const std::string& path)
{
    return path.size() >= 4 && QString::fromStdString(path.substr(path.size() - 4))
                                       .compare(".svg", Qt::CaseInsensitive) == 0;
}

} // namespace

QImage RenderNotePlot(const std::vector<app::AnalyzerRow>& rows,
                      const std::vector<app::HeldNote>& notes, double durationS,
                      const std::string& title)
{
    regularFamily = LoadFamily("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    boldFamily = LoadFamily("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    QImage image(Layout::kWidth, Layout::kHeight, QImage::Format_RGB32);
    Paint(image, rows, notes, durationS, title);
    return image;
}

std::string WriteNotePlot(const std::string& path, const std::vector<app::AnalyzerRow>& rows,
                          const std::vector<app::HeldNote>& notes, double durationS,
                          const std::string& title)
{
    const QtForPainting qt;
    regularFamily = LoadFamily("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    boldFamily = LoadFamily("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    const QString file = QString::fromStdString(path);
    if (IsSvg(path)) {
        // The generator says nothing when it cannot write: the file is opened here to know.
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return out.errorString().toStdString();
        QSvgGenerator svg;
        svg.setOutputDevice(&out);
        svg.setSize(QSize(Layout::kWidth, Layout::kHeight));
        svg.setResolution(96); // a CSS pixel per pixel: shown 1200 x 600 in a browser
        svg.setViewBox(QRect(0, 0, Layout::kWidth, Layout::kHeight));
        svg.setTitle(QString::fromStdString(title));
        Paint(svg, rows, notes, durationS, title);
        out.close();
        if (out.error() != QFileDevice::NoError)
            return out.errorString().toStdString();
        return "";
    }
    QImage image(Layout::kWidth, Layout::kHeight, QImage::Format_RGB32);
    Paint(image, rows, notes, durationS, title);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return out.errorString().toStdString();
    if (!image.save(&out, "PNG"))
        return "cannot write the picture";
    out.close();
    if (out.error() != QFileDevice::NoError)
        return out.errorString().toStdString();
    return "";
}

} // namespace platform
