#include "io/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace quillmere {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end. A signal handler reaches nothing else; it is set once,
// before the handlers are installed.
std::atomic<int> g_write_end{-1};

extern "C" void OnTerminationSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Non-blocking: a full pipe already holds a signal to take.
    [[maybe_unused]] const ssize_t n = ::write(g_write_end.load(), &byte, 1);
    // A second signal ends the process the system's way.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (const int other : kSignals) ::sigaction(other, &fallback, nullptr);
    errno = saved;
}

}  // namespace

int WatchTerminationSignals(IoError* err) {
    static std::mutex mutex;
    static int read_end = -1;
    std::lock_guard<std::mutex> lock(mutex);
    if (read_end >= 0) return read_end;
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        if (err != nullptr) *err = IoError::System(IoOperation::kWatchSignals, {}, errno);
        return -1;
    }
    g_write_end.store(fds[1]);
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals) sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals) {
        if (::sigaction(number, &action, nullptr) != 0) {
            if (err != nullptr) *err = IoError::System(IoOperation::kWatchSignals, {}, errno);
            return -1;
        }
    }
    read_end = fds[0];
    return read_end;
}

int TakeTerminationSignal(int fd) {
    int number = 0;
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n > 0) {
            number = bytes[n - 1];
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return number;
    }
}

}  // namespace quillmere
