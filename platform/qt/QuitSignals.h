// QuitSignals: SIGTERM (sent at logout), SIGINT, SIGHUP and SIGQUIT end the program the way its
// quit command does, so that the settings are stored on the way out. The handler only writes the
// signal's number into a pipe (all it may safely do); a QSocketNotifier on the pipe's other end
// hands it to the window thread. A signal that comes before a receiver exists waits in the pipe.
// A second quit signal after the first takes the signal's own action at once, so a shutdown held
// up (say, by an input pipe whose writer has gone silent) can still be cut short.
// Install when there is something to save (just before the engine starts): until then the
// signals end the program at once, also while it waits to open a named pipe. The receiver is GUI
// thread only.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

class QuitSignals final : public QObject {
public:
    // Installs the handlers of the four signals, except of one ignored on entry (nohup). 0, or the
    // errno of the call that failed when the pipe or a handler cannot be had (the signals then
    // keep their default action).
    [[nodiscard]] static int Install();
    // The first quit signal received, 0 while none has come.
    static int Received();
    // The exit status a run ended by a signal gives, 128 + its number as shells report it; 0
    // when no quit signal came.
    static int ExitStatus();

    // Calls onSignal(number) on the window thread for every quit signal, the ones that came
    // before it was constructed included.
    explicit QuitSignals(std::function<void(int)> onSignal);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    void drain();

    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace platform
