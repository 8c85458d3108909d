// A child process for the tests that need one: a writer to kill, a reader
// beside a loop of rewrites, a holder of a lock, another user, a command.
// It runs a body and exits with the body's result, and talks with the
// parent over two pipes: the child tells (that it is ready, or what it
// counted) and the parent releases it when it may stop.
#ifndef QUARNEL_TESTS_CHILD_PROCESS_H
#define QUARNEL_TESTS_CHILD_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace testing_support {

class ChildProcess {
public:
    // The child's ends of the two pipes, as its body sees them.
    class Link {
    public:
        // Sends `text` to the parent; false when it did not all go.
        bool Tell(std::string_view text) const {
            while (!text.empty()) {
                const ssize_t n = ::write(tell_, text.data(), text.size());
                if (n <= 0) return false;
                text.remove_prefix(static_cast<std::size_t>(n));
            }
            return true;
        }
        // True once the parent has released the child (it does not wait).
        bool Released() const {
            struct pollfd told{release_, POLLIN, 0};
            return ::poll(&told, 1, 0) != 0;
        }
        // Waits until the parent releases the child, or ends.
        void AwaitRelease() const {
            char byte = 0;
            static_cast<void>(::read(release_, &byte, 1));
        }

    private:
        friend class ChildProcess;
        Link(int tell, int release) : tell_(tell), release_(release) {}
        int tell_;
        int release_;
    };

    // Forks a child that runs `body` and exits with its result, at once
    // (no destructor of the parent's objects runs in it). When the pipes or
    // the fork cannot be made, pid() is -1 and nothing runs. The pipes close
    // on exec, so a command the body starts does not hold them.
    explicit ChildProcess(const std::function<int(const Link&)>& body) {
        int tell[2];
        int release[2];
        if (::pipe2(tell, O_CLOEXEC) != 0) return;
        if (::pipe2(release, O_CLOEXEC) != 0) {
            ::close(tell[0]);
            ::close(tell[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(tell[0]);
            ::close(release[1]);
            int result = 125;
            try {
                result = body(Link(tell[1], release[0]));
            } catch (...) {
                // Nothing may unwind into the test framework's copy in the child.
            }
            ::_exit(result);
        }
        ::close(tell[1]);
        ::close(release[0]);
        if (pid_ < 0) {
            ::close(tell[0]);
            ::close(release[1]);
            return;
        }
        heard_ = tell[0];
        release_ = release[1];
    }
    // A child not yet waited for is released and waited for.
    ~ChildProcess() {
        Release();
        Wait();
        if (heard_ >= 0) ::close(heard_);
    }
    ChildProcess(ChildProcess&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)),
          heard_(std::exchange(other.heard_, -1)),
          release_(std::exchange(other.release_, -1)),
          status_(other.status_),
          waited_(std::exchange(other.waited_, true)),
          reaped_(other.reaped_) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess& operator=(ChildProcess&&) = delete;

    pid_t pid() const { return pid_; }

    // What the child told, up to `most` bytes: reads until they came or the
    // child closed its end (by ending), so it waits for the child.
    std::string Hear(std::size_t most) {
        std::string heard;
        char chunk[256];
        while (heard_ >= 0 && heard.size() < most) {
            const ssize_t n = ::read(heard_, chunk, std::min(sizeof chunk, most - heard.size()));
            if (n <= 0) break;
            heard.append(chunk, static_cast<std::size_t>(n));
        }
        return heard;
    }

    // Lets the child go on: Released() turns true, AwaitRelease() returns.
    void Release() {
        if (release_ >= 0) ::close(release_);
        release_ = -1;
    }

    // Waits for the child to end; false when there is none to wait for.
    bool Wait() {
        if (!waited_ && pid_ > 0) {
            waited_ = true;
            reaped_ = ::waitpid(pid_, &status_, 0) == pid_;
        }
        return reaped_;
    }
    // The wait status, once Wait() returned true.
    int status() const { return status_; }
    // Waits, and gives the child's exit code, or -1 when it did not exit
    // normally.
    int ExitCode() { return Wait() && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

private:
    pid_t pid_ = -1;
    int heard_ = -1;    // the parent's end of what the child tells
    int release_ = -1;  // the parent's end of the release
    int status_ = 0;
    bool waited_ = false;
    bool reaped_ = false;
};

}  // namespace testing_support

#endif  // QUARNEL_TESTS_CHILD_PROCESS_H
