#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <QString>

// One playability discovery on a detached thread of its own. The thread
// shares ownership of the job, so whoever waits for the result may give up
// and leave: the thread goes on alone and frees the job when it ends, if it
// ever does. Internal to orvento_media.
class DiscoveryJob
{
public:
    // Called on the discovery thread with the result, unless the job was
    // abandoned first. It must not block: it runs under the job's lock.
    using Done = std::function<void(bool playable)>;

    // Starts discovering `path`, allowing GStreamer `limit` of its own. A
    // path that names no regular file (nor a link to one) is not playable
    // and is never opened: the job is finished before this returns, with no
    // thread, and `done` runs on the calling thread.
    // Throws OrventoError when GStreamer cannot start or has been shut down.
    static std::shared_ptr<DiscoveryJob> start(
        const QString &path, std::chrono::milliseconds limit, Done done = {});

    // The result, once there is one within `wait`; nothing otherwise.
    std::optional<bool> waitFor(std::chrono::milliseconds wait);

    // After this returns `done` is never called, and its captures are
    // released. Never waits for the discovery.
    void abandon();

    explicit DiscoveryJob(Done done);

private:
    void finish(bool playable);

    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::optional<bool> m_result;
    Done m_done;
};

// The time a watchdog allows a discovery given GStreamer's own limit: the
// limit plus a little, so that GStreamer's own time-out, which starts once
// its pipeline is built, normally comes first.
std::chrono::milliseconds DiscoveryWatchdogTime(std::chrono::milliseconds limit);
