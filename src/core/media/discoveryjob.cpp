#include "discoveryjob.h"

#include "mediaframework.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <QFile>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace {
constexpr std::chrono::milliseconds kWatchdogGrace { 500 };

// GstDiscoverer accepts time-outs from one second up.
constexpr std::chrono::milliseconds kShortestDiscovererTimeout { 1000 };

template<typename T> struct GObjectDeleter
{
    void operator()(T *object) const { g_object_unref(object); }
};
template<typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GFreeDeleter
{
    void operator()(gchar *text) const { g_free(text); }
};

// Only a regular file, or a link to one, is worth opening. A FIFO without a
// writer would block the discovery in open() for good, a device may never
// end or act on being opened, and the rest (a folder, a socket, a dangling
// link) cannot hold media. The look at the path opens nothing.
bool isRegularFile(const QString &path)
{
    struct stat status = {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0
        && S_ISREG(status.st_mode);
}

// gst_filename_to_uri takes the bytes that name the file (Qt's own encoding
// of the path) and escapes every one that a URI may not hold as it is:
// quotes, '#', '?', '%', control characters, non-ASCII bytes.
std::unique_ptr<gchar, GFreeDeleter> fileUri(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    GError *error = nullptr;
    std::unique_ptr<gchar, GFreeDeleter> uri(
        gst_filename_to_uri(QFile::encodeName(path).constData(), &error));
    g_clear_error(&error);
    return uri;
}

bool hasStreams(GList *streams)
{
    const bool any = streams != nullptr;
    gst_discoverer_stream_info_list_free(streams);
    return any;
}

// GLib objects that need a main context take the thread's default one. A
// discovery thread gets a context of its own, so that nothing of a discovery
// lands in GLib's global default context, which the GUI thread's event loop
// runs (and which a hung discovery would otherwise hold).
class PrivateMainContext
{
public:
    PrivateMainContext()
        : m_context(g_main_context_new())
    {
        g_main_context_push_thread_default(m_context);
    }
    ~PrivateMainContext()
    {
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    Q_DISABLE_COPY_MOVE(PrivateMainContext)

private:
    GMainContext *m_context;
};

bool playableInfo(GstDiscovererInfo *info)
{
    if (!info || gst_discoverer_info_get_result(info) != GST_DISCOVERER_OK)
        return false;
    return hasStreams(gst_discoverer_info_get_video_streams(info))
        || hasStreams(gst_discoverer_info_get_audio_streams(info));
}

// GStreamer's decoder bin now and then loses the error of a demuxer that
// fails while it is being plugged in (a header cut short), and the discovery
// then ends only at the discoverer's own time-out: measured on this machine
// type, in a few to a third of the tests of such files, the more the busier
// the machine. The answer (not playable) is the same; it just takes the
// whole limit.
bool discoverPlayable(const gchar *uri, std::chrono::milliseconds limit)
{
    const PrivateMainContext context;
    const auto timeout = std::max(limit, kShortestDiscovererTimeout);
    GError *error = nullptr;
    const GObjectPtr<GstDiscoverer> discoverer(
        gst_discoverer_new(GstClockTime(timeout.count()) * GST_MSECOND, &error));
    g_clear_error(&error);
    if (!discoverer)
        return false;
    const GObjectPtr<GstDiscovererInfo> info(gst_discoverer_discover_uri(discoverer.get(), uri, &error));
    const bool failed = error != nullptr;
    g_clear_error(&error);
    return !failed && playableInfo(info.get());
}
} // namespace

DiscoveryJob::DiscoveryJob(Done done)
    : m_done(std::move(done))
{ }

std::shared_ptr<DiscoveryJob> DiscoveryJob::start(
    const QString &path, std::chrono::milliseconds limit, Done done)
{
    auto use = std::make_unique<MediaFrameworkUse>();
    auto job = std::make_shared<DiscoveryJob>(std::move(done));
    auto uri = isRegularFile(path) ? fileUri(path) : nullptr;
    if (!uri) {
        job->finish(false);
        return job;
    }
    try {
        std::thread([job, use = std::move(use), uri = std::move(uri), limit] {
            job->finish(discoverPlayable(uri.get(), limit));
        }).detach();
    } catch (const std::system_error &) {
        // No thread to be had: the file cannot be tested, so it is not
        // playable, as after any other failure.
        job->finish(false);
    }
    return job;
}

std::optional<bool> DiscoveryJob::waitFor(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    m_finished.wait_for(lock, wait, [this] { return m_result.has_value(); });
    return m_result;
}

void DiscoveryJob::abandon()
{
    std::lock_guard lock(m_mutex);
    m_done = nullptr;
}

void DiscoveryJob::finish(bool playable)
{
    std::lock_guard lock(m_mutex);
    m_result = playable;
    if (m_done)
        m_done(playable);
    m_finished.notify_all();
}

std::chrono::milliseconds DiscoveryWatchdogTime(std::chrono::milliseconds limit)
{
    return limit + kWatchdogGrace;
}
