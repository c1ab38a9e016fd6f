// The quit signals through a self-pipe; see QuitSignals.h.
#include "platform/qt/QuitSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

int pipeRead = -1;
int pipeWrite = -1;
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written by a signal handler");

extern "C" void OnQuitSignal(int number)
{
    const int savedErrno = errno;
    int expected = 0;
    if (!firstSignal.compare_exchange_strong(expected, number)) {
        // A second one while the first quit is under way (a shutdown held up by a device): the
        // signal's own action, now. sigaction and raise are async-signal-safe.
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        ::sigaction(number, &byDefault, nullptr);
        ::raise(number);
        errno = savedErrno;
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(number);
    // Non-blocking: with the pipe full, a quit is already waiting to be seen, so a failed write
    // loses nothing. (Kept in a variable: with _FORTIFY_SOURCE a cast to void does not keep
    // gcc from warning that the result is ignored.)
    const ssize_t written = ::write(pipeWrite, &byte, 1);
    static_cast<void>(written);
    errno = savedErrno;
}

// 0, or the errno of the pipe that cannot be had.
int MakePipe()
{
    if (pipeRead >= 0) {
        return 0;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return errno;
    }
    pipeRead = ends[0];
    pipeWrite = ends[1];
    return 0;
}

} // namespace

int QuitSignals::Install()
{
    if (const int code = MakePipe(); code != 0) {
        return code;
    }
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : kQuitSignals) {
        sigaddset(&action.sa_mask, number); // one handler at a time
    }
    // Restarted calls: the libraries' reads and waits on other threads are not cut short.
    action.sa_flags = SA_RESTART;
    for (const int number : kQuitSignals) {
        // A signal ignored on entry stays ignored: nohup's SIGHUP, a background job's SIGINT.
        struct sigaction previous {};
        if (::sigaction(number, nullptr, &previous) != 0) {
            return errno;
        }
        if (previous.sa_handler == SIG_IGN) {
            continue;
        }
        if (::sigaction(number, &action, nullptr) != 0) {
            return errno;
        }
    }
    return 0;
}

int QuitSignals::Received()
{
    return firstSignal.load();
}

int QuitSignals::ExitStatus()
{
    const int number = Received();
    return number != 0 ? 128 + number : 0;
}

QuitSignals::QuitSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal))
{
    if (MakePipe() != 0) {
        return; // Install says so
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipeRead, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });
}

QuitSignals::~QuitSignals() = default;

void QuitSignals::drain()
{
    unsigned char numbers[64];
    for (;;) {
        const ssize_t n = ::read(pipeRead, numbers, sizeof numbers);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (onSignal_) {
                onSignal_(numbers[i]);
            }
        }
    }
}

} // namespace platform
