// ControlInput: the --control channel. Reads lines from a file descriptor (standard input, a file
// or a named pipe) as they arrive, on the window thread through a QSocketNotifier, and keeps the
// well-formed commands until the window's loop applies them between two ticks. Malformed lines
// are refused with one message each on the error stream. GUI thread only.
#pragma once

#include "programs/zarvio/Options.h"

#include <QObject>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

class QSocketNotifier;

namespace zarvio {

class ControlInput final : public QObject {
public:
    // Takes ownership of fd (not closed when it is 0, standard input); err gets the refusals.
    ControlInput(int fd, std::FILE* err);
    ~ControlInput() override;
    ControlInput(const ControlInput&) = delete;
    ControlInput& operator=(const ControlInput&) = delete;

    // What one turn of the window's events reads at most, and how far past the line limit a
    // line may go before the input is taken for something that is no control input at all (a
    // device of endless bytes) and read no further.
    static constexpr std::size_t kMaxReadPerTurn = 16384;
    static constexpr std::size_t kMaxEndlessLine = 65536;

    // Opens "-" (standard input) or a path into fd: 0, or the errno of the open that failed.
    [[nodiscard]] static int OpenSource(const std::string& name, int& fd);

    // The next command in arrival order; false when none is waiting.
    bool take(ControlCommand& command);
    bool ended() const { return ended_; }

private:
    void readAvailable();
    void acceptLine();
    void refuse(const std::string& why); // one line on err_ for the current line number
    void finish();                       // nothing more is read

    int fd_;
    std::FILE* err_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::string partial_;
    bool overlong_ = false; // the current line passed the limit: refused, dropped to its newline
    std::size_t overlongBytes_ = 0;
    bool ended_ = false;
    unsigned long lineNumber_ = 0;
    std::deque<ControlCommand> pending_;
};

} // namespace zarvio
