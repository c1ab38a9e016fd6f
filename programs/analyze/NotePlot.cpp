// The analyzer's picture, painted once for every writer: QImage for PNG, QSvgGenerator for SVG,
// QPdfWriter for PDF.
//
// Sections:
//   ---- themes, Qt and fonts
//   ---- painting
//   ---- the writers
#include "programs/analyze/NotePlot.h"

#include "common/ErrorCodes.h"
#include "platform/posix/WholeFile.h"
#include "programs/analyze/NotePlotLayout.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace analyze {

namespace {

using Layout = analyze::NotePlotLayout;

// ---------------------------------------------------------------- themes, Qt and fonts

// Colours from a palette that reads for the common colour-blindnesses (blue and orange, never
// red against green), and in print; in tune and out of tune differ in shape too (a filled dot,
// a ring).
struct Theme {
    QColor background, text, inTune, outOfTune, median, band, line, separator;
};
const Theme kDark{QColor(0, 0, 0),       QColor(224, 224, 224), QColor(86, 180, 233),
                  QColor(230, 159, 0),   QColor(240, 228, 66),  QColor(48, 48, 48),
                  QColor(128, 128, 128), QColor(72, 72, 72)};
const Theme kLight{QColor(255, 255, 255), QColor(32, 32, 32),   QColor(0, 114, 178),
                   QColor(213, 94, 0),    QColor(0, 0, 0),      QColor(228, 228, 228),
                   QColor(144, 144, 144), QColor(200, 200, 200)};

const Theme& ThemeOf(PlotTheme theme)
{
    return theme == PlotTheme::Light ? kLight : kDark;
}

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

// DejaVu Sans Mono from its files: every text's width is then what the layout reserved for it.
QString monoFamily, monoBoldFamily;

QString LoadFamily(const char* file)
{
    const int id = QFontDatabase::addApplicationFont(file);
    const QStringList found = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    return found.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont).family()
                           : found.front();
}

void LoadFonts()
{
    if (!monoFamily.isEmpty())
        return;
    monoFamily = LoadFamily("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    monoBoldFamily = LoadFamily("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf");
}

QFont Font(int pixels, bool bold)
{
    QFont font(bold ? monoBoldFamily : monoFamily);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setStyleHint(QFont::Monospace);
    return font;
}

// ---------------------------------------------------------------- painting

void PaintLanes(QPainter& p, const Layout& layout, const Theme& t)
{
    for (size_t lane = 0; lane < layout.lanes.size(); ++lane) {
        const double top = layout.laneTop(lane);
        const double bandTop = layout.y(lane, Layout::kToleranceCents);
        const double bandBottom = layout.y(lane, -Layout::kToleranceCents);
        p.fillRect(
            QRectF(Layout::kLeft, bandTop, layout.right - Layout::kLeft, bandBottom - bandTop),
            t.band);
        p.setPen(QPen(t.line, 1));
        const double centre = std::floor(layout.y(lane, 0.0)) + 0.5; // one crisp row
        p.drawLine(QPointF(Layout::kLeft, centre), QPointF(layout.right, centre));
        // The scale's ticks at the lane's left edge.
        for (const double cents : {50.0, 25.0, -25.0, -50.0}) {
            const double row = std::floor(layout.y(lane, cents)) + 0.5;
            p.drawLine(QPointF(Layout::kLeft - 3, row), QPointF(Layout::kLeft + 3, row));
        }
        p.drawLine(QPointF(Layout::kLeft + 0.5, top),
                   QPointF(Layout::kLeft + 0.5, top + layout.laneHeight()));
        if (lane > 0) {
            p.setPen(QPen(t.separator, 1));
            const double row = std::floor(top) + 0.5;
            p.drawLine(QPointF(4, row), QPointF(layout.right, row));
        }
    }
}

void PaintTimeAxis(QPainter& p, const Layout& layout, const Theme& t)
{
    p.setPen(QPen(t.line, 1));
    p.drawLine(QPointF(Layout::kLeft, layout.bottom), QPointF(layout.right, layout.bottom));
    const double step = layout.tickStepS();
    for (int k = 0; k * step <= layout.durationS + 1e-9; ++k) {
        const double x = layout.x(k * step);
        p.drawLine(QPointF(x, layout.bottom), QPointF(x, layout.bottom + 6));
    }
}

// Every shown frame of a note with a lane: a filled dot within the band, a ring outside; beyond
// the scale a small triangle at the lane's edge, as the meter's overflow marks.
void PaintFrames(QPainter& p, const Layout& layout, const std::vector<app::AnalyzerRow>& rows,
                 const Theme& t)
{
    for (const app::AnalyzerRow& row : rows) {
        const int lane = row.yields ? layout.laneOf(row.target) : -1;
        if (lane < 0)
            continue;
        const double cents = row.cents;
        const double x = layout.x(row.timeS);
        const double y = layout.y(static_cast<size_t>(lane), cents);
        const bool inTune = std::fabs(cents) < Layout::kToleranceCents;
        if (std::fabs(cents) > Layout::kFullScaleCents) {
            const double d = cents > 0 ? 5.0 : -5.0; // pointing out of the lane
            QPainterPath triangle;
            triangle.moveTo(x, y - d);
            triangle.lineTo(x - 4, y);
            triangle.lineTo(x + 4, y);
            triangle.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(t.outOfTune);
            p.drawPath(triangle);
        } else if (inTune) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.inTune);
            p.drawEllipse(QPointF(x, y), 2.2, 2.2);
        } else {
            p.setPen(QPen(t.outOfTune, 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(x, y), 2.4, 2.4);
        }
    }
}

// Each held note: the band from its 10th to its 90th percentile (a vibrato's width) and the bar
// at its median (the centre), from its first frame to its last.
void PaintNotes(QPainter& p, const Layout& layout, const std::vector<app::HeldNote>& notes,
                const Theme& t)
{
    QColor spread = t.median;
    spread.setAlpha(70);
    for (const app::HeldNote& note : notes) {
        const int lane = layout.laneOf(note.target);
        if (lane < 0)
            continue;
        const auto l = static_cast<size_t>(lane);
        const double x0 = layout.x(note.startS), x1 = std::max(layout.x(note.endS), x0 + 2.0);
        const double high = layout.y(l, note.p90Cents), low = layout.y(l, note.p10Cents);
        if (low - high >= 1.0)
            p.fillRect(QRectF(x0, high, x1 - x0, low - high), spread);
        p.setPen(QPen(t.median, 3, Qt::SolidLine, Qt::FlatCap));
        const double y = layout.y(l, note.cents);
        p.drawLine(QPointF(x0, y), QPointF(x1, y));
    }
}

void PaintLabels(QPainter& p, const Layout& layout, const Theme& t)
{
    for (const analyze::PlotLabel& label : layout.labels) {
        p.setFont(Font(label.fontPixels, label.bold));
        p.setPen(label.kind == analyze::PlotLabel::Kind::LaneName ? t.median : t.text);
        const Qt::Alignment align = label.kind == analyze::PlotLabel::Kind::Scale
                                        ? Qt::AlignRight | Qt::AlignVCenter
                                    : label.kind == analyze::PlotLabel::Kind::Heading ||
                                            label.kind == analyze::PlotLabel::Kind::LaneName
                                        ? Qt::AlignLeft | Qt::AlignVCenter
                                        : Qt::AlignCenter;
        p.drawText(QRectF(label.x, label.y, label.width, label.height), align,
                   QString::fromStdString(label.text));
    }
}

void Paint(QPaintDevice& device, const Layout& layout, const std::vector<app::AnalyzerRow>& rows,
           const std::vector<app::HeldNote>& notes, const Theme& t)
{
    QPainter p(&device);
    p.fillRect(QRect(0, 0, layout.width, layout.height), t.background);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    if (layout.lanes.empty()) {
        p.setPen(t.text);
        p.setFont(Font(16, false));
        p.drawText(QRectF(Layout::kLeft, layout.top, layout.right - Layout::kLeft,
                          layout.bottom - layout.top),
                   Qt::AlignCenter, "no held notes");
    }
    PaintLanes(p, layout, t);
    PaintTimeAxis(p, layout, t);
    PaintFrames(p, layout, rows, t);
    PaintNotes(p, layout, notes, t); // over the frames: the bar stays whole
    PaintLabels(p, layout, t);
}

// ---------------------------------------------------------------- the writers

bool HasSuffix(const std::string& path, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return path.size() >= n &&
           QString::fromStdString(path.substr(path.size() - n))
                   .compare(QString::fromLatin1(suffix), Qt::CaseInsensitive) == 0;
}

} // namespace

QImage RenderNotePlot(const std::vector<app::AnalyzerRow>& rows,
                      const std::vector<app::HeldNote>& notes, double durationS,
                      const std::vector<std::string>& heading, PlotTheme theme)
{
    LoadFonts();
    const Layout layout = analyze::LayOutNotePlot(notes, durationS, heading);
    QImage image(layout.width, layout.height, QImage::Format_RGB32);
    Paint(image, layout, rows, notes, ThemeOf(theme));
    return image;
}

int WriteNotePlot(const std::string& path, const std::vector<app::AnalyzerRow>& rows,
                  const std::vector<app::HeldNote>& notes, double durationS,
                  const std::vector<std::string>& heading, PlotTheme theme, std::string& why)
{
    const QtForPainting qt;
    LoadFonts();
    const Layout layout = analyze::LayOutNotePlot(notes, durationS, heading);
    const Theme& t = ThemeOf(theme);
    const QString title = heading.empty() ? QString() : QString::fromStdString(heading.front());
    // Encoded in memory, then written whole: a full disk or a failed write leaves no short file.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (HasSuffix(path, ".svg")) {
            QSvgGenerator svg;
            svg.setOutputDevice(&buffer);
            svg.setSize(QSize(layout.width, layout.height));
            svg.setResolution(96); // a CSS pixel per pixel
            svg.setViewBox(QRect(0, 0, layout.width, layout.height));
            svg.setTitle(title);
            Paint(svg, layout, rows, notes, t);
        } else if (HasSuffix(path, ".pdf")) {
            QPdfWriter pdf(&buffer);
            pdf.setTitle(title);
            pdf.setResolution(96); // a pixel is 0.75 point: printed at the screen's size
            pdf.setPageSize(
                QPageSize(QSizeF(layout.width * 0.75, layout.height * 0.75), QPageSize::Point));
            pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
            Paint(pdf, layout, rows, notes, t);
        } else {
            QImage image(layout.width, layout.height, QImage::Format_RGB32);
            Paint(image, layout, rows, notes, t);
            if (!image.save(&buffer, "PNG")) {
                why = "cannot encode the picture";
                return common::kErrFile;
            }
        }
    }
    if (platform::WriteWholeFile(
            path, std::span<const char>(bytes.constData(), static_cast<size_t>(bytes.size())),
            why) != 0)
        return common::kErrFile;
    return common::kOk;
}

} // namespace analyze
