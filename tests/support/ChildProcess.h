// A program under test as a child process: started with its arguments and extra environment,
// its standard output and error going to files, the quit signals at their default action (a
// test run in the background would otherwise hand SIGINT and SIGQUIT down ignored), no
// descriptor of the test's but the one it is told to keep, and waited for within a time limit.
// POSIX only; header-only for the tests that need it.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace support {

// Where the child's program is found: argv[0] as given, or looked up on PATH as a shell would.
enum class Lookup { AsGiven, OnPath };
// Group::Own: the child leads a process group of its own, and signal() and the kill at the time
// limit reach the whole group (a shell loop and what it started stop together).
enum class Group { Tests, Own };

struct ChildOptions {
    std::string stdinPath = "/dev/null";
    Lookup lookup = Lookup::AsGiven;
    Group group = Group::Tests;
    int keepDescriptor = -1;        // left open in the child (a pipe it answers on), else none
    uint64_t addressSpaceBytes = 0; // the child's RLIMIT_AS, 0 for no limit
};

struct ChildOutcome {
    bool finished = false; // false: still running at the time limit (it was killed)
    bool exited = false;
    int status = -1; // exit status, or the signal number when !exited
};

inline std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ChildProcess {
public:
    // Starts argv[0] with argv; environment entries "NAME=value" are added to (or replace) the
    // test's own; output goes to outPath and errPath (both to one file when they are the same).
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::filesystem::path& outPath, const std::filesystem::path& errPath,
                 const ChildOptions& options = {})
        : outPath_(outPath), errPath_(errPath), group_(options.group)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            bool replaced = false;
            for (const std::string& added : environment) {
                const std::size_t eq = added.find('=');
                replaced = replaced || entry.compare(0, eq + 1, added, 0, eq + 1) == 0;
            }
            if (!replaced)
                env.push_back(entry);
        }
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<char*> args, envp;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        const bool oneFile = outPath == errPath;
        const rlimit space{options.addressSpaceBytes, options.addressSpaceBytes};
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls until exec.
            if (options.group == Group::Own)
                setpgid(0, 0);
            const int in = open(options.stdinPath.c_str(), O_RDONLY);
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err =
                oneFile ? out : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0)
                _exit(125);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != options.keepDescriptor)
                    close(fd);
            }
            struct sigaction byDefault {};
            byDefault.sa_handler = SIG_DFL;
            for (const int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE})
                sigaction(number, &byDefault, nullptr);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (options.addressSpaceBytes != 0 && setrlimit(RLIMIT_AS, &space) != 0)
                _exit(125);
            if (options.lookup == Lookup::OnPath)
                execvpe(args[0], args.data(), envp.data());
            else
                execve(args[0], args.data(), envp.data());
            _exit(127);
        }
    }
    ~ChildProcess()
    {
        if (pid_ > 0 && !reaped_)
            wait(std::chrono::milliseconds(0));
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    bool running()
    {
        if (pid_ <= 0 || reaped_)
            return false;
        int wstatus = 0;
        if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
            record(wstatus);
            return false;
        }
        return true;
    }
    void signal(int number)
    {
        if (running())
            kill(target(), number);
    }
    // Waits up to limit for the end, leaving a child that still runs then running: true once it
    // has ended (outcome() says how).
    bool ended(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (running()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return outcome_.finished;
    }
    // Waits up to limit for the end; a child still running then is killed (finished false).
    ChildOutcome wait(std::chrono::milliseconds limit)
    {
        if (pid_ <= 0 || reaped_)
            return outcome_;
        if (!ended(limit)) {
            kill(target(), SIGKILL);
            int wstatus = 0;
            waitpid(pid_, &wstatus, 0);
            record(wstatus);
            outcome_.finished = false;
        }
        return outcome_;
    }
    const ChildOutcome& outcome() const { return outcome_; }
    std::string out() const { return ReadWholeFile(outPath_); }
    std::string err() const { return ReadWholeFile(errPath_); }

private:
    pid_t target() const { return group_ == Group::Own ? -pid_ : pid_; }
    void record(int wstatus)
    {
        reaped_ = true;
        outcome_.finished = true;
        outcome_.exited = WIFEXITED(wstatus);
        outcome_.status = outcome_.exited ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus);
    }

    std::filesystem::path outPath_, errPath_;
    Group group_;
    pid_t pid_ = -1;
    bool reaped_ = false; // once reaped, pid_ may name another process: never signalled again
    ChildOutcome outcome_;
};

} // namespace support
