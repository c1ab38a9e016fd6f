// The Record button, its key and the take behind them.
#include "programs/zarvio/RecordControl.h"

#include "app/TunerEngine.h"
#include "common/ErrorCodes.h"
#include "common/PrintableText.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/WindowGeometry.h"
#include "platform/qt/WindowTitle.h"
#include "programs/zarvio/TakeFolder.h"
#include "services/AudioFormat.h"

#include <QAction>
#include <QKeySequence>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <ctime>

namespace zarvio {

namespace {

// Four polls a second: the elapsed time is shown in whole seconds, so the display trails the take
// by about a quarter of a second at most.
constexpr int kPollMs = 250;
constexpr int kButtonWidth = 16; // the bar has no more room at scale 1

// The button: a red dot to record; while recording, a red square to stop on a dark red ground.
class RecordButton final : public QToolButton {
public:
    explicit RecordButton(QWidget* parent) : QToolButton(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        // The mark is sized from the shorter side, so it stays centred and undistorted at each
        // scale; a shorter side of 16 pixels gives a mark 6.72 pixels wide.
        const double side = std::min(area.width(), area.height()) * 0.42;
        const QRectF mark(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
        if (isChecked()) {
            p.fillRect(area, QColor(0x60, 0x00, 0x00));
            p.fillRect(mark, QColor(0xff, 0x30, 0x30));
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(underMouse() ? QColor(0xff, 0x50, 0x50) : QColor(0xd0, 0x20, 0x20));
            p.drawEllipse(mark);
        }
    }
};

// Fractions are cut off, not rounded, and minutes are not split into hours: 75.9 gives "1:15" and
// 3605 gives "60:05".
QString Elapsed(double seconds)
{
    const long whole = static_cast<long>(seconds);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// Passes text through PrintableText before it is shown. It serves error texts as well as paths.
QString Shown(const std::string& path)
{
    return QString::fromStdString(common::PrintableText(path));
}

} // namespace

RecordControl::RecordControl(QWidget& window, platform::MessageBoxes& boxes,
                             platform::WindowTitle& title, audio::SoundIn& soundIn, std::FILE* err,
                             bool headless)
    : window_(window), boxes_(boxes), title_(title), soundIn_(soundIn), err_(err),
      headless_(headless)
{
    // The window is the parent and deletes the button. The connection below has this object as its
    // context, so it ends by itself if this object goes first.
    button_ = new RecordButton(&window);
    button_->setObjectName(QStringLiteral("recordButton"));
    button_->setCheckable(true);
    // A click on the button leaves the keyboard focus where it was.
    button_->setFocusPolicy(Qt::NoFocus);
    // The button's own check is set from the take, not by the click.
    connect(button_, &QToolButton::clicked, this, [this] { toggle(); });

    action_ = new QAction(QStringLiteral("Record a take"), this);
    action_->setObjectName(QStringLiteral("recordAction"));
    action_->setCheckable(true);
    action_->setShortcut(QKeySequence(QString::fromLatin1(kShortcut)));
    connect(action_, &QAction::triggered, this, [this] { toggle(); });
    window.addAction(action_); // the key works with every menu closed

    timer_ = new QTimer(this);
    timer_->setInterval(kPollMs);
    connect(timer_, &QTimer::timeout, this, [this] { poll(); });
    showState();
    applyScale(1);
}

RecordControl::~RecordControl()
{
    // A take still running at the end is kept (its file completed), as a stop would.
    if (recorder_.recording()) {
        // The sink is detached first, because recorder_ is a member and is about to be destroyed
        // while soundIn_ lives on. stop() is not used here, as it would also show a message and
        // call kept_.
        soundIn_.setSampleSink(nullptr);
        (void)recorder_.stop();
    }
}

void RecordControl::applyScale(int scale)
{
    // A scale below 1 counts as 1, so the button keeps a usable size; scale 3 makes it 48 pixels
    // wide.
    const int s = std::max(1, scale);
    button_->setFixedSize(kButtonWidth * s, gfx::kMenuBarHeight * s);
}

int RecordControl::startInMusicFolder()
{
    std::string folder;
    std::string why;
    // Making the folder and starting the recorder share code and why, so one message covers a
    // failure of either. The second step runs only if the first returned 0.
    int code = MakeTakeFolder(MusicFolder(), folder, why);
    if (code == 0)
        code = begin(folder, TakeFileName(std::time(nullptr)), platform::TakeRecorder::Naming::Made,
                     why);
    if (code != 0)
        say(QStringLiteral("Cannot record a take: %1.").arg(Shown(why)), true);
    return code;
}

int RecordControl::startInto(const std::string& path, std::string& why)
{
    // Splits at the last slash: "takes/a.flac" gives the folder "takes" and the name "a.flac", and
    // a bare "a.flac" gives ".". "/a.flac" needs its own case, since the text before its slash is
    // empty.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A failure goes back through why and the code and is not shown here, unlike in
    // startInMusicFolder.
    return begin(folder, name, platform::TakeRecorder::Naming::Given, why);
}

int RecordControl::begin(const std::string& folder, const std::string& name,
                         platform::TakeRecorder::Naming naming, std::string& why)
{
    // A request during a running take counts as success and changes nothing: the take goes on
    // under its first name.
    if (recorder_.recording())
        return 0;
    if (const int code = recorder_.start(folder, name, services::kCaptureRate, naming); code != 0) {
        why = recorder_.errorText();
        return code;
    }
    lastFailed_ = false;
    // The recorder is attached once it has started, so no samples reach it before its file is
    // ready. A failed start returns above and leaves the sink, the timer and lastFailed_
    // untouched.
    soundIn_.setSampleSink(&recorder_);
    timer_->start();
    showState();
    return 0;
}

void RecordControl::stop()
{
    if (!recorder_.recording())
        return;
    // The sink is detached before the recorder stops, so that no samples are handed to a take
    // being closed. The timer stops before any message, so poll() cannot run while one is shown.
    soundIn_.setSampleSink(nullptr);
    timer_->stop();
    const int code = recorder_.stop();
    lastFailed_ = code != 0;
    showState();
    // Read after the recorder has stopped: the length, path and error text of the ended take are
    // used until the end of this method.
    const QString length = QStringLiteral("%1 s").arg(recorder_.seconds(), 0, 'f', 1);
    if (code == 0) {
        say(QStringLiteral("Take saved: %1 (%2)").arg(Shown(recorder_.path()), length), false);
    } else if (!recorder_.path().empty()) {
        say(QStringLiteral("The take stopped: %1. The %2 recorded before are kept in %3.")
                .arg(Shown(recorder_.errorText().substr(recorder_.errorText().find(": ") + 2)),
                     length, Shown(recorder_.path())),
            true);
    } else {
        say(QStringLiteral("%1.").arg(Shown(recorder_.errorText())), true);
    }
    // Also called for a failed take of which something was kept. It comes last, when the button
    // and title already show that recording has ended.
    if (!recorder_.path().empty() && kept_)
        kept_(recorder_.path());
}

// The recorder decides between start and stop, not the check mark, which Qt has already flipped by
// the time this runs. After a failed start the final refresh clears a mark that would otherwise
// suggest a running take.
void RecordControl::toggle()
{
    if (recorder_.recording())
        stop();
    else
        (void)startInMusicFolder();
    showState(); // the click toggled the button's check: it follows the take instead
}

void RecordControl::poll()
{
    // A file that fails during a take is noticed here, at the next tick. stop() refreshes the
    // display itself, hence the early return.
    if (recorder_.failed()) {
        stop();
        return;
    }
    showState();
}

void RecordControl::showState()
{
    const bool on = recorder_.recording();
    // setChecked emits toggled but neither clicked nor triggered, the signals connected to
    // toggle(), so bringing both marks in line here does not start or stop a take.
    button_->setChecked(on);
    action_->setChecked(on);
    const QString key = QString::fromLatin1(kShortcut);
    if (on) {
        const QString elapsed = Elapsed(recorder_.seconds());
        button_->setToolTip(QStringLiteral("Stop recording (%1): %2 so far").arg(key, elapsed));
        title_.setNote(QString::fromUtf8("\u25cf ") + elapsed);
    } else {
        button_->setToolTip(QStringLiteral("Record a take of what the tuner hears (%1)").arg(key));
        title_.setNote(QString());
    }
    button_->update();
}

// Headless runs print every message as a line, whether failure or not. In a window, failures go to
// the message boxes, and a success is shown only while no kept_ callback is set.
void RecordControl::say(const QString& text, bool failure)
{
    if (headless_) {
        std::fprintf(err_, "zarvio: %s\n", text.toLocal8Bit().constData());
        // Flushed at once, so the line is not held back in a buffer while the program runs on.
        std::fflush(err_);
    } else if (failure) {
        boxes_.notice("Error", text.toLocal8Bit().constData());
    } else if (!kept_) {
        // Said without stopping anything: the tuner goes on behind it.
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Zarvio"), text,
                                    QMessageBox::Ok, &window_);
        box->setModal(false);
        // No pointer to the box is kept; it deletes itself when the user closes it, or goes with
        // the window, its parent.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    }
}

} // namespace zarvio
