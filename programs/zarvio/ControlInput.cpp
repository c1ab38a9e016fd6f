// The --control reader; see ControlInput.h.
#include "programs/zarvio/ControlInput.h"

#include "common/PrintableText.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zarvio {

int ControlInput::OpenSource(const std::string& name, int& fd)
{
    if (name == "-") {
        fd = 0;
        return 0;
    }
    // A named pipe blocks here until its writer opens it, which is what a driving script wants.
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? errno : 0;
}

ControlInput::ControlInput(int fd, std::FILE* err) : fd_(fd), err_(err)
{
    // Reads never block the window: the notifier says when there is something.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) {
        static_cast<void>(::fcntl(fd_, F_SETFL, flags | O_NONBLOCK)); // best effort
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this,
                     [this] { readAvailable(); });
}

ControlInput::~ControlInput()
{
    notifier_.reset();
    if (fd_ > 0) {
        ::close(fd_);
    }
}

bool ControlInput::take(ControlCommand& command)
{
    if (pending_.empty()) {
        return false;
    }
    command = std::move(pending_.front());
    pending_.pop_front();
    return true;
}

void ControlInput::readAvailable()
{
    char buffer[4096];
    // A source that never runs dry (/dev/zero, a runaway writer) gets its share per turn of the
    // window's events and no more; the notifier comes back for the rest.
    for (std::size_t taken = 0; taken < kMaxReadPerTurn && !ended_;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (n <= 0) {
            // The end, or an error that will not go away: a last unterminated line still counts.
            if (!partial_.empty() && !overlong_) {
                acceptLine();
            }
            finish();
            return;
        }
        taken += static_cast<std::size_t>(n);
        for (ssize_t i = 0; i < n && !ended_; ++i) {
            if (buffer[i] == '\n') {
                if (overlong_) {
                    overlong_ = false; // refused when it passed the limit; the next line begins
                    partial_.clear();
                    overlongBytes_ = 0;
                } else {
                    acceptLine();
                }
            } else if (overlong_) {
                if (++overlongBytes_ > kMaxEndlessLine) {
                    refuse("no end of line in " + std::to_string(kMaxEndlessLine) +
                           " bytes: not a control input; no more of it is read");
                    finish();
                }
            } else {
                partial_ += buffer[i];
                if (partial_.size() > static_cast<size_t>(kMaxControlLine)) {
                    // Refused at once, not at a newline that may never come.
                    ++lineNumber_;
                    refuse("line longer than 256 bytes");
                    overlong_ = true;
                    overlongBytes_ = partial_.size();
                    partial_.clear();
                }
            }
        }
    }
}

void ControlInput::finish()
{
    ended_ = true;
    notifier_->setEnabled(false);
}

void ControlInput::refuse(const std::string& why)
{
    std::fprintf(err_, "zarvio: control line %lu refused: %s\n", lineNumber_,
                 common::PrintableText(why).c_str());
    std::fflush(err_);
}

void ControlInput::acceptLine()
{
    ++lineNumber_;
    ControlCommand command = ParseControlLine(partial_);
    partial_.clear();
    overlong_ = false;
    if (command.kind == ControlCommand::Kind::Malformed) {
        refuse(command.message);
        return;
    }
    if (command.kind != ControlCommand::Kind::Skip) {
        pending_.push_back(std::move(command));
    }
}

} // namespace zarvio
