// The one-copy guard in a private folder of the test's own: a second copy is forwarded and the
// first is asked to come forward; a crashed copy's socket is replaced; a shared folder is refused.
#include "platform/qt/MainWindow.h"
#include "platform/qt/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarvio {
namespace {

QString PrivateFolder(QTemporaryDir& dir)
{
    EXPECT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    return dir.path();
}

TEST(ShellSingleInstance, SecondCopyIsForwardedAndRaisesTheFirst)
{
    QTemporaryDir dir;
    const QString folder = PrivateFolder(dir);
    platform::QtBlitBuf blit;
    platform::WindowConfig config;
    config.scale = 1;
    platform::MainWindow window(blit, config);

    platform::SingleInstance first(folder);
    ASSERT_EQ(first.claim(), platform::SingleInstance::Claim::First)
        << first.problem().toStdString();
    QObject::connect(&first, &platform::SingleInstance::raiseRequested, &window,
                     &platform::MainWindow::bringForward);
    // Only this user may reach the socket.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);

    platform::SingleInstance second(folder);
    EXPECT_EQ(second.claim(), platform::SingleInstance::Claim::Forwarded);
    QTRY_COMPARE(window.raiseCount(), 1);
    EXPECT_TRUE(window.isVisible());
    // In one thread the first cannot answer while the second waits: the line says so.
    EXPECT_FALSE(second.raiseConfirmed());
    EXPECT_NE(second.forwardedLine().indexOf(QStringLiteral("did not answer")), -1);

    // A third copy is forwarded too; the first keeps its socket.
    platform::SingleInstance third(folder);
    EXPECT_EQ(third.claim(), platform::SingleInstance::Claim::Forwarded);
    QTRY_COMPARE(window.raiseCount(), 2);
}

TEST(ShellSingleInstance, StaleSocketOfACrashedCopyIsReplaced)
{
    QTemporaryDir dir;
    const QString folder = PrivateFolder(dir);
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/zarvio"));
    // A socket file bound and closed without removal, as a killed copy leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QFile::decodeName(path)));

    platform::SingleInstance next(folder);
    EXPECT_EQ(next.claim(), platform::SingleInstance::Claim::First) << next.problem().toStdString();
    platform::SingleInstance after(folder);
    EXPECT_EQ(after.claim(), platform::SingleInstance::Claim::Forwarded);
}

// What the tuner did not make under the guard's name is neither removed nor used: the run is
// unguarded, and says why.
TEST(ShellSingleInstance, AFileOrFolderOfTheGuardsNameIsLeftAlone)
{
    for (const bool folderOfThatName : {false, true}) {
        SCOPED_TRACE(folderOfThatName ? "a folder" : "a regular file");
        QTemporaryDir dir;
        const QString folder = PrivateFolder(dir);
        const QString path = folder + QStringLiteral("/zarvio");
        if (folderOfThatName) {
            ASSERT_TRUE(QDir().mkdir(path));
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("someone's notes\n");
        }
        platform::SingleInstance guard(folder);
        EXPECT_EQ(guard.claim(), platform::SingleInstance::Claim::Unguarded);
        EXPECT_TRUE(guard.problem().contains(QStringLiteral("is not the guard's socket")))
            << guard.problem().toStdString();
        const QFileInfo left(path);
        EXPECT_TRUE(folderOfThatName ? left.isDir() : left.isFile());
        if (!folderOfThatName) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("someone's notes\n"));
        }
    }
}

TEST(ShellSingleInstance, FolderOpenToOthersIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_FALSE(platform::SingleInstance::IsPrivateFolder(dir.path()));
    platform::SingleInstance guard(dir.path());
    EXPECT_EQ(guard.claim(), platform::SingleInstance::Claim::Unguarded);
    EXPECT_FALSE(guard.problem().isEmpty());

    // A link to a private folder is not the folder.
    QTemporaryDir target;
    PrivateFolder(target);
    const QString link = dir.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(target.path(), link));
    EXPECT_TRUE(platform::SingleInstance::IsPrivateFolder(target.path()));
    EXPECT_FALSE(platform::SingleInstance::IsPrivateFolder(link));
}

TEST(ShellSingleInstance, RuntimeFolderFollowsTheEnvironment)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir dir;
    const QString folder = PrivateFolder(dir);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    EXPECT_EQ(platform::SingleInstance::RuntimeFolder(), folder);
    // Unusable: the session's /run/user folder, else one in the user's cache folder; private.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const QString session = QStringLiteral("/run/user/%1").arg(::geteuid());
    const QString fallback = platform::SingleInstance::RuntimeFolder();
    EXPECT_EQ(fallback, platform::SingleInstance::IsPrivateFolder(session)
                            ? session
                            : cache.path() + QStringLiteral("/zarvio"));
    EXPECT_TRUE(platform::SingleInstance::IsPrivateFolder(fallback));
    qputenv("XDG_RUNTIME_DIR", saved);
    qputenv("XDG_CACHE_HOME", savedCache);
}

} // namespace
} // namespace zarvio

namespace zarvio {
namespace {

// The program itself: started while a copy holds the socket, it asks that copy to come forward
// and ends with 0 before opening any device or window.
TEST(ShellSingleInstance, SecondProgramExitsAndRaisesTheFirst)
{
    QTemporaryDir dir;
    const QString folder = PrivateFolder(dir);
    platform::QtBlitBuf blit;
    platform::WindowConfig config;
    config.scale = 1;
    platform::MainWindow window(blit, config);
    platform::SingleInstance first(folder);
    ASSERT_EQ(first.claim(), platform::SingleInstance::Claim::First);
    QObject::connect(&first, &platform::SingleInstance::raiseRequested, &window,
                     &platform::MainWindow::bringForward);

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(ZARVIO_EXECUTABLE),
                 {QStringLiteral("--scale"), QStringLiteral("1")});
    ASSERT_TRUE(second.waitForStarted(10000));
    // Its connection is answered while this process turns its event loop.
    QTRY_COMPARE_WITH_TIMEOUT(window.raiseCount(), 1, 20000);
    // The loop keeps turning until the second copy has ended: its answer ("brought forward")
    // leaves this process from the loop, and a blocking wait here would hold it back until the
    // second copy gave up waiting for it.
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // One line on the terminal says what happened.
    EXPECT_EQ(second.readAllStandardOutput().toStdString(),
              "zarvio: already running; its window was brought forward\n");
}

} // namespace
} // namespace zarvio
