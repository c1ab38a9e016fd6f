// The one-copy guard's folder when the session's runtime folder is missing: the user's own cache
// folder, private and checked, never a shared folder (such as /tmp) that another user could make
// first to switch the guard off; a cache folder of someone else's is refused and nothing is made
// in it.
#include "platform/qt/SingleInstance.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvio {
namespace {

// Sets (or with null, clears) an environment variable for one test.
class Variable {
public:
    Variable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~Variable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ShellSingleInstanceFolder, WithoutARuntimeFolderTheGuardLivesInTheUsersCacheFolder)
{
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    const Variable runtime("XDG_RUNTIME_DIR", nullptr);
    const Variable cacheHome("XDG_CACHE_HOME", QFile::encodeName(cache.path()).constData());

    QString problem;
    const QString folder = platform::SingleInstance::FallbackFolder(&problem);
    ASSERT_EQ(folder, cache.path() + QStringLiteral("/zarvio")) << problem.toStdString();
    EXPECT_TRUE(platform::SingleInstance::IsPrivateFolder(folder));
    const QString chosen = platform::SingleInstance::RuntimeFolder(&problem);
    EXPECT_FALSE(chosen.startsWith(QStringLiteral("/tmp/zarvio-"))) << chosen.toStdString();

    // Both copies find the same folder: the guard holds.
    platform::SingleInstance first(folder);
    ASSERT_EQ(first.claim(), platform::SingleInstance::Claim::First)
        << first.problem().toStdString();
    platform::SingleInstance second(folder);
    EXPECT_EQ(second.claim(), platform::SingleInstance::Claim::Forwarded);
}

TEST(ShellSingleInstanceFolder, ACacheFolderOfAnotherUserIsRefusedAndNothingIsMadeInIt)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may make folders for another user; the file store's tests show it";
    // As an ordinary user: a cache folder that belongs to root.
    const Variable runtime("XDG_RUNTIME_DIR", nullptr);
    const Variable cacheHome("XDG_CACHE_HOME", "/");
    QString problem;
    EXPECT_TRUE(platform::SingleInstance::FallbackFolder(&problem).isEmpty());
    EXPECT_FALSE(problem.isEmpty());
    struct stat info {};
    EXPECT_NE(::stat("/zarvio", &info), 0);
}

} // namespace
} // namespace zarvio
