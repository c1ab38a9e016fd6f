// The one-copy guard; see SingleInstance.h.
#include "platform/qt/SingleInstance.h"

#include <QByteArray>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kConnectWaitMs = 1000;
const QByteArray kRaiseMessage = "raise\n";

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
    const QString folder = QStringLiteral("/tmp/zarvio-%1").arg(::geteuid());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (problem) {
            *problem = QStringLiteral("cannot create %1").arg(folder);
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
            probe.disconnectFromServer();
            return Claim::Forwarded;
        }
    }
    QLocalServer::removeServer(socketPath_);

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
                }
                socket->disconnectFromServer();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, handle);
        handle();
    }
}

} // namespace platform
