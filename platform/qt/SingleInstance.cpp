// The one-copy guard; see SingleInstance.h.
#include "platform/qt/SingleInstance.h"

#include "platform/posix/UserFolder.h"

#include <QByteArray>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kConnectWaitMs = 1000;
const QByteArray kRaiseMessage = "raise\n";
const QByteArray kRaisedMessage = "raised\n"; // the answer, once the window came forward

} // namespace

bool SingleInstance::IsPrivateFolder(const QString& path)
{
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString SingleInstance::RuntimeFolder(QString* problem)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/')) {
        const QString folder = QFile::decodeName(runtime);
        if (IsPrivateFolder(folder)) {
            return folder;
        }
    }
    // The session's folder where the variable went missing (su, sudo, cron): only the system
    // makes it, so nobody else can have made it first.
    const QString session = QStringLiteral("/run/user/%1").arg(::geteuid());
    if (IsPrivateFolder(session)) {
        return session;
    }
    return FallbackFolder(problem);
}

QString SingleInstance::FallbackFolder(QString* problem)
{
    // In the user's own cache folder, never in a shared one such as /tmp, where another user
    // could make the folder first and so switch the guard off.
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
        cache = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        cache = std::string(home) + "/.cache";
    } else {
        if (problem) {
            *problem = QStringLiteral("no runtime folder and no home folder");
        }
        return QString();
    }
    int fd = -1;
    FolderOwner owner;
    const int result = OpenUserFolder(cache, "zarvio", MissingFolder::Make, fd, owner);
    if (fd >= 0) {
        ::close(fd);
    }
    const QString folder = QFile::decodeName(QByteArray::fromStdString(cache + "/zarvio"));
    if (result != 0) {
        if (problem) {
            *problem = QStringLiteral("cannot use %1: %2")
                           .arg(folder, QString::fromLocal8Bit(std::strerror(result)));
        }
        return QString();
    }
    if (!IsPrivateFolder(folder)) {
        if (problem) {
            *problem = QStringLiteral("%1 is not a private folder of this user").arg(folder);
        }
        return QString();
    }
    return folder;
}

SingleInstance::SingleInstance(QString folder, QString name, QObject* parent) : QObject(parent)
{
    if (folder.isEmpty()) {
        folder = RuntimeFolder(&problem_);
    } else if (!IsPrivateFolder(folder)) {
        problem_ = QStringLiteral("%1 is not a private folder of this user").arg(folder);
        folder.clear();
    }
    if (!folder.isEmpty()) {
        socketPath_ = folder + QLatin1Char('/') + name;
    }
}

SingleInstance::~SingleInstance()
{
    if (server_) {
        server_->close(); // removes the socket file
    }
}

QString SingleInstance::forwardedLine() const
{
    return raiseConfirmed_
               ? QStringLiteral("zarvio: already running; its window was brought forward")
               : QStringLiteral("zarvio: already running; it was asked to come forward but did "
                                "not answer");
}

SingleInstance::Claim SingleInstance::claim()
{
    if (socketPath_.isEmpty()) {
        return Claim::Unguarded;
    }

    // Somebody answering means a live copy; a socket file nobody answers on is a crashed one's.
    {
        QLocalSocket probe;
        probe.connectToServer(socketPath_);
        if (probe.waitForConnected(kConnectWaitMs)) {
            probe.write(kRaiseMessage);
            probe.waitForBytesWritten(kConnectWaitMs);
            // The running copy answers once it has come forward (within a turn of its loop).
            while (!probe.canReadLine() && probe.waitForReadyRead(kConnectWaitMs)) {
            }
            raiseConfirmed_ = probe.canReadLine() && probe.readLine(64) == kRaisedMessage;
            probe.disconnectFromServer();
            return Claim::Forwarded;
        }
    }
    // Only a socket of this user's is a crashed copy's, to be replaced; anything else of that
    // name (a file, a folder) the tuner did not make is left as it is, and the run unguarded.
    {
        struct stat info {};
        const QByteArray native = QFile::encodeName(socketPath_);
        if (::lstat(native.constData(), &info) == 0) {
            if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) {
                problem_ = QStringLiteral("%1 is there and is not the guard's socket; it is left "
                                          "as it is")
                               .arg(socketPath_);
                return Claim::Unguarded;
            }
            QLocalServer::removeServer(socketPath_);
        }
    }

    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    if (!server_->listen(socketPath_)) {
        problem_ = server_->errorString();
        delete server_;
        server_ = nullptr;
        return Claim::Unguarded;
    }
    return Claim::First;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The message may arrive with the connection or just after it.
        auto handle = [this, socket] {
            if (socket->canReadLine()) {
                if (socket->readLine(64) == kRaiseMessage) {
                    Q_EMIT raiseRequested();
                    socket->write(kRaisedMessage);
                }
                socket->disconnectFromServer();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, handle);
        handle();
    }
}

} // namespace platform
