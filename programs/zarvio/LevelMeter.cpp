// The level meter and the Sensitivity menu; see LevelMeter.h.
#include "programs/zarvio/LevelMeter.h"

#include "audio/SoundIn.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cstdio>

namespace zarvio {

namespace {

// The height above the track's bottom lit for a level.
int LitHeight(float dbfs, int trackHeight)
{
    // Maps -60..0 dBFS to 0..1 and rounds to a pixel: -30 dBFS on an 18-pixel track gives 0.5 and
    // so 9 lit pixels. Levels outside the range light none or the whole of the track.
    const float t =
        std::clamp((dbfs - LevelMeter::kLowestDbfs) / -LevelMeter::kLowestDbfs, 0.0f, 1.0f);
    return static_cast<int>(t * static_cast<float>(trackHeight) + 0.5f);
}

// The pixels of the gain's column for db, 0..30 over the track's height.
int GainHeight(int db, int trackHeight)
{
    // Adding half the divisor rounds the integer division: with a top of 30 dB and an 18-pixel
    // track, 8 dB gives (144 + 15) / 30 = 5 pixels.
    const int clamped = std::clamp(db, 0, audio::SoundIn::kMaxGainDb);
    return (clamped * trackHeight + audio::SoundIn::kMaxGainDb / 2) / audio::SoundIn::kMaxGainDb;
}

// The menu entry's data for Auto (the steps carry their decibels).
constexpr int kAutoData = -1;

} // namespace

// soundIn is held by reference and read on every refresh, so it must outlive the meter. The menu
// is built first, because showSensitivity and applyScale use its actions and the menu itself.
LevelMeter::LevelMeter(QWidget* parent, const audio::SoundIn& soundIn,
                       std::function<void(audio::SoundIn::Sensitivity)> chosen)
    : QToolButton(parent), soundIn_(soundIn)
{
    setObjectName(QStringLiteral("levelMeter"));
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Input level"));
    menu_ = new QMenu(this);
    QAction* title = menu_->addAction(QStringLiteral("Sensitivity"));
    title->setEnabled(false);
    menu_->addSeparator();
    steps_ = new QActionGroup(this);
    steps_->setExclusive(true);
    auto_ = menu_->addAction(QStringLiteral("Auto"));
    auto_->setCheckable(true);
    auto_->setData(kAutoData);
    steps_->addAction(auto_);
    // The mark is set from the sensitivity SoundIn has after the callback, not from the click, so
    // a choice that was not applied does not stay checked.
    connect(auto_, &QAction::triggered, this, [this, chosen] {
        if (chosen)
            chosen({audio::SoundIn::GainMode::Auto, 0});
        showSensitivity(soundIn_.sensitivity());
    });
    for (int db = 0; db <= audio::SoundIn::kMaxGainDb; db += audio::SoundIn::kGainStepDb) {
        QAction* step = menu_->addAction(db == 0 ? QStringLiteral("0 dB (as captured)")
                                                 : QStringLiteral("+%1 dB").arg(db));
        step->setCheckable(true);
        step->setData(db);
        steps_->addAction(step);
        connect(step, &QAction::triggered, this, [this, db, chosen] {
            if (chosen)
                chosen({audio::SoundIn::GainMode::Fixed, db});
            showSensitivity(soundIn_.sensitivity());
        });
    }
    setMenu(menu_);
    showSensitivity(soundIn.sensitivity());
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
    timer_->start(kRefreshMs);
    applyScale(1);
}

void LevelMeter::applyScale(int s)
{
    // A scale below 1 is taken as 1, which keeps the sizes from reaching zero. At 2 the meter is
    // 26 x 52 pixels and the menu's font 24 pixels.
    scale_ = std::max(1, s);
    setFixedSize(kWidth * scale_, kHeight * scale_);
    QFont small = font();
    small.setPixelSize(12 * scale_);
    menu_->setFont(small);
    // Look holds no scale, and a silent input lights 0 pixels at any size, so the comparison in
    // refresh could miss this change.
    update();
}

QSize LevelMeter::sizeHint() const
{
    return QSize(kWidth * scale_, kHeight * scale_);
}

QSize LevelMeter::minimumSizeHint() const
{
    return sizeHint();
}

void LevelMeter::showSensitivity(audio::SoundIn::Sensitivity chosen)
{
    // Auto's -1 lies below every step's decibels, so the comparison checks at most one entry.
    const int data = chosen.mode == audio::SoundIn::GainMode::Auto ? kAutoData : chosen.db;
    for (QAction* step : steps_->actions())
        step->setChecked(step->data().toInt() == data);
    // Refreshed at once, so that the tooltip and the column follow the gain without waiting for
    // the timer.
    refresh();
}

// Turns a hint into advice; the order of the tests decides which cause is named. For a quiet
// input, Auto at +12 dB blames the room's noise, either mode at the top gain points to the
// system's volume, and Fixed at +12 dB asks for more sensitivity here.
QString LevelMeter::HintText(audio::InputLevel::Hint hint, float peakDbfs, int gainDb,
                             audio::SoundIn::GainMode mode)
{
    switch (hint) {
    case audio::InputLevel::Hint::RaiseSensitivity: {
        char peak[32];
        std::snprintf(peak, sizeof peak, "%.1f", static_cast<double>(peakDbfs));
        if (mode == audio::SoundIn::GainMode::Auto && gainDb < audio::SoundIn::kMaxGainDb)
            return QStringLiteral("The input is too quiet for the tuner (peak %1 dBFS), and the "
                                  "room's noise keeps the automatic sensitivity at +%2 dB: move "
                                  "closer to the microphone.")
                .arg(QString::fromLatin1(peak))
                .arg(gainDb);
        if (gainDb >= audio::SoundIn::kMaxGainDb)
            return QStringLiteral("The input is too quiet (peak %1 dBFS) even at the highest "
                                  "sensitivity: move closer to the microphone, or raise the "
                                  "input volume in the system's sound settings.")
                .arg(QString::fromLatin1(peak));
        return QStringLiteral("The input is too quiet for the tuner (peak %1 dBFS; a note "
                              "needs about %2 dBFS): raise the sensitivity here.")
            .arg(QString::fromLatin1(peak))
            .arg(static_cast<int>(audio::InputLevel::kDetectorFloorDbfs));
    }
    case audio::InputLevel::Hint::LowerSensitivity:
        if (gainDb == 0)
            return QStringLiteral("The input clips: lower the input volume in the system's sound "
                                  "settings.");
        return QStringLiteral("The input clips: lower the sensitivity here.");
    case audio::InputLevel::Hint::None:
        break;
    }
    // An empty string means no advice; refresh then adds no second line to the tip.
    return QString();
}

QString LevelMeter::hintText() const
{
    return HintText(hint_, shownDbfs_, soundIn_.gainDb(), soundIn_.gainMode());
}

void LevelMeter::refresh()
{
    const audio::InputLevel& level = soundIn_.level();
    // Kept from before the new reading, so that a hint that begins can be told from one that is
    // still standing.
    const audio::InputLevel::Hint was = hint_;
    shownDbfs_ = level.peakDbfs();
    hint_ = level.hint();
    const int gain = soundIn_.gainDb();
    const audio::SoundIn::GainMode mode = soundIn_.gainMode();
    // The tooltip is built again only when what it says changed: a quiet input leaves it as it
    // is for as long as it stays quiet.
    const TipFacts facts{shownDbfs_, hint_, gain, mode};
    if (facts != tipFacts_) {
        tipFacts_ = facts;
        char peak[48];
        if (shownDbfs_ <= audio::InputLevel::kSilentDbfs)
            std::snprintf(peak, sizeof peak, "Input: silent");
        else
            std::snprintf(peak, sizeof peak, "Input peak %.1f dBFS",
                          static_cast<double>(shownDbfs_));
        const QString step =
            gain == 0 ? QStringLiteral("0 dB") : QStringLiteral("+%1 dB").arg(gain);
        QString tip = QString::fromLatin1(peak) +
                      (mode == audio::SoundIn::GainMode::Auto
                           ? QStringLiteral(", sensitivity Auto (%1 now)").arg(step)
                           : QStringLiteral(", sensitivity ") + step) +
                      QStringLiteral(" (click to change)");
        const QString words = hintText();
        if (!words.isEmpty())
            tip += QStringLiteral("\n") + words;
        setToolTip(tip);
    }
    // Said once in words where the meter is, when the hint begins.
    if (hint_ != was && hint_ != audio::InputLevel::Hint::None && speaksHints_ && isVisible())
        QToolTip::showText(mapToGlobal(QPoint(0, 0)), hintText(), this);
    // paintEvent records what it drew, so this keeps asking for a repaint until one has happened;
    // before the first paint painted_ is empty and differs from every Look.
    if (painted_ != look())
        update();
}

LevelMeter::Look LevelMeter::look() const
{
    Look l;
    // 18 * scale_ has to equal paintEvent's trackHeight, since these pixel counts are drawn on
    // that track unchanged.
    l.filled = LitHeight(shownDbfs_, 18 * scale_);
    // The clipping hint is tested first, so it shows red even when the shown peak lies below the
    // floor.
    l.colour = hint_ == audio::InputLevel::Hint::LowerSensitivity   ? 2
               : shownDbfs_ < audio::InputLevel::kDetectorFloorDbfs ? 1
                                                                    : 0;
    l.gainLit =
        hint_ == audio::InputLevel::Hint::None ? GainHeight(soundIn_.gainDb(), 18 * scale_) : 0;
    // Compared too, because at 0 dB the column is 0 pixels either way and the hint alone can tell
    // that the arrow came or went.
    l.hint = hint_;
    return l;
}

void LevelMeter::paintEvent(QPaintEvent*)
{
    // At scale 1: the track 4 x 18 pixels at (2, 4), the arrow 5 wide at x 7..11.
    QPainter painter(this);
    const int s = scale_;
    painter.fillRect(rect(), QColor(0x30, 0x30, 0x30));
    const int x0 = 2 * s;
    const int trackWidth = 4 * s;
    const int top = 4 * s;
    const int trackHeight = 18 * s;
    painter.fillRect(x0, top, trackWidth, trackHeight, QColor(0x10, 0x10, 0x10));

    // Taken once and stored, so that the picture drawn and the one refresh compares against are
    // the same.
    const Look shown = look();
    painted_ = shown;
    const bool clipping = shown.colour == 2;
    const QColor fill = clipping            ? QColor(0xe0, 0x20, 0x20)
                        : shown.colour == 1 ? QColor(0xd0, 0xa0, 0x00)
                                            : QColor(0x00, 0xc0, 0x00);
    const int filled = shown.filled;
    // Lit from the bottom up: at scale 1, 9 lit pixels fill y 13 to 21 of a track that runs from 4
    // to 21.
    painter.fillRect(x0, top + trackHeight - filled, trackWidth, filled, fill);
    const int floorY =
        top + trackHeight - LitHeight(audio::InputLevel::kDetectorFloorDbfs, trackHeight);
    // The tick reaches one scaled pixel past the track on both sides; at scale 1 it covers x 1 to
    // 6.
    painter.fillRect(x0 - s, floorY, trackWidth + 2 * s, s, Qt::white);

    if (shown.gainLit > 0) {
        // The gain's column, where the arrow would be.
        painter.fillRect(8 * s, top + trackHeight - shown.gainLit, 2 * s, shown.gainLit,
                         QColor(0x40, 0x90, 0xff));
    }
    if (hint_ != audio::InputLevel::Hint::None) {
        // Up: raise the sensitivity (at the top); down: lower it (at the bottom).
        const int left = 7 * s;
        const int right = 12 * s;
        const int cx = (left + right) / 2;
        QPolygon arrow;
        // At scale 1 the down arrow has its base at y 18 and its tip at 22, the track's lower
        // edge; the up arrow has its base at 8 and its tip at 4.
        if (clipping) {
            const int y = top + trackHeight - 4 * s;
            arrow << QPoint(left, y) << QPoint(right, y) << QPoint(cx, y + 4 * s);
        } else {
            arrow << QPoint(left, top + 4 * s) << QPoint(right, top + 4 * s) << QPoint(cx, top);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawPolygon(arrow);
    }
}

} // namespace zarvio
