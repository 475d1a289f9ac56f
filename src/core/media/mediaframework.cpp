/*
 * Guards GStreamer's start and release with one process-wide state and a count of current uses,
 * both under a single mutex. The state only moves forward: the first call that needs GStreamer
 * starts it, and shutdown bars new uses before it waits for the count to reach zero.
 */
#include "mediaframework.h"

#include "base/orventoerror.h"

#include <condition_variable>
#include <gst/gst.h>
#include <mutex>
#include <QString>

namespace {
enum class FrameworkState { NotStarted, Running, ShutDown };

struct Framework
{
    std::mutex mutex;
    std::condition_variable unused;
    FrameworkState state = FrameworkState::NotStarted;
    int uses = 0;
};

// Never destroyed: a worker that a caller gave up on may end, and drop its
// MediaFrameworkUse, while the program's static objects are torn down.
Framework &framework()
{
    static Framework *instance = new Framework;
    return *instance;
}

// The caller must hold `fw.mutex`. A failed start throws with the state still NotStarted, so the
// next call tries again.
void startLocked(Framework &fw)
{
    switch (fw.state) {
    case FrameworkState::Running:
        return;
    case FrameworkState::ShutDown:
        throw OrventoError(QStringLiteral("The media framework (GStreamer) has already been shut down; "
                                          "it cannot be used again until the program restarts."));
    case FrameworkState::NotStarted:
        break;
    }
    GError *error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        const QString reason = error ? QString::fromUtf8(error->message) : QStringLiteral("no reason given");
        g_clear_error(&error);
        throw OrventoError(QStringLiteral("The media framework (GStreamer) could not be started: %1\r\n"
                                          "Please check that GStreamer and its plugins are installed "
                                          "(gstreamer1.0-plugins-base).")
                               .arg(reason));
    }
    fw.state = FrameworkState::Running;
}
} // namespace

void InitializeMediaFramework()
{
    Framework &fw = framework();
    std::lock_guard lock(fw.mutex);
    startLocked(fw);
}

void ShutdownMediaFramework(std::chrono::milliseconds settle)
{
    Framework &fw = framework();
    std::unique_lock lock(fw.mutex);
    // Read before the state is overwritten: a framework that never started, or was already shut
    // down, must not reach gst_deinit.
    const bool running = fw.state == FrameworkState::Running;
    // From here on no new use begins; those running may end.
    fw.state = FrameworkState::ShutDown;
    if (!running)
        return;
    // The wait releases the mutex, without which no use could end and lower the count.
    if (!fw.unused.wait_for(lock, settle, [&fw] { return fw.uses == 0; }))
        return;
    gst_deinit();
}

bool HasMediaElement(const char *factoryName)
{
    if (!factoryName)
        return false;
    // Outlives the factory reference, so shutdown cannot release GStreamer during the lookup.
    MediaFrameworkUse use;
    GstElementFactory *factory = gst_element_factory_find(factoryName);
    if (!factory)
        return false;
    gst_object_unref(factory);
    return true;
}

MediaFrameworkUse::MediaFrameworkUse()
{
    Framework &fw = framework();
    std::lock_guard lock(fw.mutex);
    // Must come before the increment: when it throws, no destructor runs to take the count back.
    startLocked(fw);
    ++fw.uses;
}

MediaFrameworkUse::~MediaFrameworkUse()
{
    Framework &fw = framework();
    std::lock_guard lock(fw.mutex);
    // With two uses, 2 to 1 wakes nobody; 1 to 0 wakes the shutdown.
    if (--fw.uses == 0)
        fw.unused.notify_all();
}

int MediaFrameworkUseCount()
{
    Framework &fw = framework();
    std::lock_guard lock(fw.mutex);
    return fw.uses;
}
