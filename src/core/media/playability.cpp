/*
 * Runs one discovery job per tested file and waits a bounded time for its verdict, under an atomic
 * limit shared by all threads.
 */
#include "playability.h"

#include "discoveryjob.h"

#include <atomic>

namespace {
std::atomic<long long> timeLimitMs { kPlayabilityTimeLimit.count() };
} // namespace

std::chrono::milliseconds PlayabilityTimeLimit()
{
    return std::chrono::milliseconds(timeLimitMs.load());
}

void SetPlayabilityTimeLimit(std::chrono::milliseconds limit)
{
    timeLimitMs.store(limit.count() > 0 ? limit.count() : kPlayabilityTimeLimit.count());
}

bool IsPlayableMedia(const QString &path)
{
    // Read once, so the job and the wait below use the same limit even if another thread changes
    // it meanwhile.
    const auto limit = PlayabilityTimeLimit();
    const auto job = DiscoveryJob::start(path, limit);
    const auto result = job->waitFor(DiscoveryWatchdogTime(limit));
    if (!result)
        job->abandon();
    return result.value_or(false);
}
