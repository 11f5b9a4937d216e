// GoogleTest's Notification for mingw's win32 thread model, which has no
// std::mutex: force-included into GoogleTest and every test program of the
// Windows builds (with GTEST_HAS_NOTIFICATION_ set). GoogleTest uses it only
// to start the threads of its own thread-safety tests, so a polling wait is
// enough.
#pragma once

#include <atomic>

extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);

namespace testing {
namespace internal {

class Notification {
  public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { notified_.store(true); }
    void WaitForNotification() {
        while (!notified_.load())
            Sleep(1);
    }

  private:
    std::atomic<bool> notified_{false};
};

} // namespace internal
} // namespace testing
