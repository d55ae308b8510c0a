// A FIFO that cannot hang a test: should a reader still wait on it after the
// given time, a watchdog opens it for writing and closes it again, so that
// the reader meets its end and the test fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vorn_test {

class FifoGuard {
public:
    explicit FifoGuard(const std::filesystem::path &fifo, std::chrono::milliseconds patience = std::chrono::seconds(5))
        : path(fifo)
    {
        if (mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo " + path.string() + " failed");
        watchdog = std::thread([this, patience] {
            std::unique_lock<std::mutex> lock(mutex);
            if (wake.wait_for(lock, patience, [this] { return stopping; }))
                return;
            while (!stopping) {
                // Opening for writing without blocking succeeds only while a reader waits.
                const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    was_released = true;
                    close(fd);
                }
                wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping; });
            }
        });
    }
    ~FifoGuard()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        watchdog.join();
    }
    FifoGuard(const FifoGuard &) = delete;
    FifoGuard &operator=(const FifoGuard &) = delete;
    // Whether a reader waited on the FIFO until the watchdog let it go.
    bool released() const { return was_released; }

private:
    std::filesystem::path path;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::atomic<bool> was_released{false};
    std::thread watchdog;
};

} // namespace vorn_test
