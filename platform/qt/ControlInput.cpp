// The --control reader; see ControlInput.h.
#include "platform/qt/ControlInput.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

int ControlInput::OpenSource(const std::string& name)
{
    if (name == "-") {
        return 0;
    }
    // A named pipe blocks here until its writer opens it, which is what a driving script wants.
    return ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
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
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (n <= 0) {
            // The end, or an error that will not go away: a last unterminated line still counts.
            if (!partial_.empty() || overlong_) {
                acceptLine();
            }
            ended_ = true;
            notifier_->setEnabled(false);
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                acceptLine();
            } else if (!overlong_) {
                partial_ += buffer[i];
                if (partial_.size() > static_cast<size_t>(kMaxControlLine)) {
                    overlong_ = true; // held no further than the limit
                }
            }
        }
    }
}

void ControlInput::acceptLine()
{
    ++lineNumber_;
    ControlCommand command = ParseControlLine(partial_);
    partial_.clear();
    overlong_ = false;
    if (command.kind == ControlCommand::Kind::Malformed) {
        std::fprintf(err_, "zarvio: control line %lu refused: %s\n", lineNumber_,
                     command.message.c_str());
        std::fflush(err_);
        return;
    }
    if (command.kind != ControlCommand::Kind::Skip) {
        pending_.push_back(std::move(command));
    }
}

} // namespace platform
