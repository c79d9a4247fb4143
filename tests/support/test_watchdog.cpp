#include "test_watchdog.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace qmtest {

namespace {

// What the watching thread and the listener share. It is made once and never
// destroyed: the thread waits on it until the program ends, and a condition
// variable must not be destroyed while a thread waits on it.
struct Watched
{
    std::mutex mutex;
    std::condition_variable changed;
    std::string name;
    std::chrono::steady_clock::time_point deadline;
    bool running = false;
};

void watch(Watched& watched, std::chrono::seconds limit)
{
    std::unique_lock lock(watched.mutex);
    for (;;) {
        if (!watched.running) {
            watched.changed.wait(lock);
            continue;
        }
        const auto deadline = watched.deadline;
        if (watched.changed.wait_until(lock, deadline) == std::cv_status::timeout && watched.running &&
            watched.deadline == deadline) {
            std::fprintf(stderr, "\n[ WATCHDOG ] %s ran over %lld s and was stopped\n", watched.name.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::fflush(stdout);
            std::_Exit(1);
        }
    }
}

class Watchdog : public ::testing::EmptyTestEventListener
{
public:
    Watchdog(Watched& watched, std::chrono::seconds limit)
        : m_watched(watched)
        , m_limit(limit)
    {
    }

    void OnTestStart(const ::testing::TestInfo& info) override
    {
        const std::lock_guard lock(m_watched.mutex);
        m_watched.name = std::string(info.test_suite_name()) + '.' + info.name();
        m_watched.deadline = std::chrono::steady_clock::now() + m_limit;
        m_watched.running = true;
        m_watched.changed.notify_all();
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        const std::lock_guard lock(m_watched.mutex);
        m_watched.running = false;
        m_watched.changed.notify_all();
    }

private:
    Watched& m_watched;
    const std::chrono::seconds m_limit;
};

} // namespace

void installTestWatchdog()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("QM_TEST_CASE_LIMIT", &ok);
    const std::chrono::seconds limit(ok && seconds > 0 ? seconds : 300);
    auto* watched = new Watched; // never destroyed (see Watched)
    std::thread([watched, limit] { watch(*watched, limit); }).detach();
    // The listener list owns the listener.
    ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(*watched, limit));
}

} // namespace qmtest
