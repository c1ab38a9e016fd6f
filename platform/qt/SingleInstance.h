// SingleInstance: makes sure only one copy of the program runs per user. The first copy listens
// on a local socket in the user's runtime folder (reachable by that user only); a later copy
// connects, asks the first to come forward, waits for its answer and ends. A socket left behind by
// a crashed copy is noticed (nobody answers) and replaced. GUI thread only; a QCoreApplication must
// exist.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,     // this copy is the one: it listens and will be asked to come forward
        Forwarded, // another copy runs and was asked to come forward: end with 0
        Unguarded, // no private folder or no socket: run anyway, without the guard
    };

    // folder empty: RuntimeFolder(). name: the socket's file name in it.
    explicit SingleInstance(QString folder = QString(), QString name = QStringLiteral("zarvio"),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    // After Forwarded: whether the running copy answered that it came forward (it answers on
    // its loop's next turn; a copy in this same thread cannot), and the one line the program
    // prints on the terminal about it.
    bool raiseConfirmed() const { return raiseConfirmed_; }
    QString forwardedLine() const;
    // The socket's full path (empty when no folder was found); why the guard is off, if it is.
    QString socketPath() const { return socketPath_; }
    QString problem() const { return problem_; }

    // The user's runtime folder: $XDG_RUNTIME_DIR when it is an absolute path to a folder the
    // user owns with no access for others; else /run/user/<uid> when it is such a folder; else
    // FallbackFolder. Empty, with the reason in problem, when none will do.
    static QString RuntimeFolder(QString* problem = nullptr);
    // zarvio in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache), made with mode 0700
    // (UserFolder.h: nothing made under someone else's home, no link followed) and checked to
    // be this user's private folder. No folder in a shared place such as /tmp, which another
    // user could make first to switch the guard off. Empty, with the reason, when it will not do.
    static QString FallbackFolder(QString* problem = nullptr);
    // Whether path is a real folder (not a link) owned by this user with mode 0700 or stricter.
    static bool IsPrivateFolder(const QString& path);

Q_SIGNALS:
    // A later copy asked this one to come forward.
    void raiseRequested();

private:
    void onConnection();

    QString socketPath_;
    QString problem_;
    QLocalServer* server_ = nullptr;
    bool raiseConfirmed_ = false;
};

} // namespace platform
