// The takes' folder and their names.
#include "programs/zarvio/TakeFolder.h"

#include <QProcess>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace zarvio {

namespace {

// Milliseconds, for each of MusicFolder's two waits: the one for the answer and the one after a
// kill.
constexpr int kXdgWaitMs = 2000;

// An absolute path of printable text whose parts are all names (no "", "." or "..").
bool PlainAbsolutePath(const std::string& path)
{
    if (path.size() < 2 || path.front() != '/')
        return false;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
    // be refused as a control character.
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    }
    size_t start = 1;
    // "/a//b" fails on the empty part at index 3; "/a/" passes, as its empty part ends the text.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if ((part.empty() && end != path.size()) || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// mkdir that is content with a folder already there (and only a folder).
int MakeFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0755) == 0)
        return 0;
    // Saved before stat can overwrite errno.
    const int code = errno;
    struct stat st {};
    if (code == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    // EEXIST here means the name is taken by something that is not a folder, so ENOTDIR says more.
    return code == EEXIST ? ENOTDIR : code;
}

} // namespace

std::string ChooseMusicFolder(const std::string& xdgOutput, const std::string& home)
{
    std::string printed = xdgOutput;
    // The printed line's end would otherwise fail the control character test.
    while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r'))
        printed.pop_back();
    // Both lose their end slashes, so that "/home/ann/" still compares equal to "/home/ann".
    const std::string homeFolder = WithoutTrailingSlash(home);
    printed = WithoutTrailingSlash(printed);
    if (PlainAbsolutePath(printed) && printed != homeFolder && printed != "/")
        return printed;
    // An unset HOME arrives as "" and stops here; MakeTakeFolder turns the empty result into
    // ENOENT.
    if (!PlainAbsolutePath(homeFolder))
        return std::string();
    return homeFolder + "/Music";
}

std::string MusicFolder()
{
    QProcess xdg;
    xdg.setProcessChannelMode(QProcess::SeparateChannels);
    xdg.start(QStringLiteral("xdg-user-dir"), QStringList{QStringLiteral("MUSIC")});
    std::string printed;
    if (xdg.waitForFinished(kXdgWaitMs) && xdg.exitStatus() == QProcess::NormalExit &&
        xdg.exitCode() == 0) {
        printed = xdg.readAllStandardOutput().toStdString();
    } else {
        xdg.kill(); // not installed, or stuck: the fallback serves
        xdg.waitForFinished(kXdgWaitMs);
    }
    const char* home = std::getenv("HOME");
    return ChooseMusicFolder(printed, home ? home : "");
}

int MakeTakeFolder(const std::string& music, std::string& folder, std::string& why)
{
    if (music.empty()) {
        why = "there is no home folder to keep the takes in";
        return ENOENT;
    }
    folder = music + "/Zarvio";
    // Music comes first because mkdir makes one level only; if the second fails, music stays made.
    for (const std::string& path : {music, folder}) {
        if (const int code = MakeFolder(path); code != 0) {
            why = "cannot make the folder " + path + ": " + std::strerror(code);
            return code;
        }
    }
    return 0;
}

std::string TakeFileName(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char name[64];
    // The name takes 29 characters of the 64. Takes begun within the same second get the same
    // name.
    std::strftime(name, sizeof name, "Take %Y-%m-%d %H-%M-%S.flac", &local);
    return name;
}

} // namespace zarvio
