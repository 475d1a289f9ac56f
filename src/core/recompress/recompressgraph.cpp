/*
 * Runs one GStreamer pipeline that writes the first decoded audio stream of an input into an AVI,
 * then keeps or removes that file depending on how the run ended. At the start only the decoder
 * plays; its streaming threads report pads, and the first raw audio pad brings in the rest of the
 * branch. The owner's thread reads errors and end of stream from the bus, and every way of ending
 * passes through one function that stops the threads before it settles the file. The two sides
 * share a few flags and one error text, guarded by a mutex.
 */
#include "recompressgraph.h"

#include <algorithm>
#include <cstring>
#include <gst/gst.h>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kFormatUnsupported
    = QStringLiteral("File Format unsupported, Please install proper CODEC first!");
const QString kNoAudio = QStringLiteral(
    "File doesn't have audio or audio format unsupported\r\n, Please install proper CODEC first!");
const QString kUnknownError = QStringLiteral("Unknow Error!");

// The values of uridecodebin's GstAutoplugSelectResult, which no public
// header of GStreamer declares.
enum AutoplugSelectResult : int { AutoplugTry = 0, AutoplugExpose = 1 };

// The Debian package that brings each element the graph uses.
QString packageOf(const char *factoryName)
{
    if (std::strcmp(factoryName, "avimux") == 0)
        return QStringLiteral("gstreamer1.0-plugins-good");
    if (std::strcmp(factoryName, "uridecodebin") == 0 || std::strcmp(factoryName, "audioconvert") == 0)
        return QStringLiteral("gstreamer1.0-plugins-base");
    // The graph's other factories (tee, queue, fakesink, fdsink) are GStreamer core elements. A
    // factory from another plugin set needs a case above, or its message names the wrong package.
    return QStringLiteral("libgstreamer1.0-0");
}

QString missingElementText(const char *factoryName)
{
    const QString name = QString::fromLatin1(factoryName);
    if (!HasMediaElement(factoryName))
        return QStringLiteral("The GStreamer element \"%1\" is missing. Please install %2.")
            .arg(name, packageOf(factoryName));
    return QStringLiteral("The GStreamer element \"%1\" could not be created.").arg(name);
}

// Video is dropped, so decoding it would only cost time: a video (or
// image) decoder is never plugged, and the stream is exposed still encoded
// and left unlinked.
int onAutoplugSelect(GstElement *, GstPad *, GstCaps *, GstElementFactory *factory, void *)
{
    // The class is a slash-separated text matched by parts: "Codec/Decoder/Video" is refused, and
    // so is the same with "/Hardware" appended, while "Codec/Decoder/Audio" and "Codec/Demuxer"
    // are tried.
    const gchar *klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    if (klass && std::strstr(klass, "Decoder")
        && (std::strstr(klass, "Video") || std::strstr(klass, "Image")))
        return AutoplugExpose;
    return AutoplugTry;
}

bool isRawAudio(GstPad *pad)
{
    // A pad has current caps only once a format is set on it; before that, the query tells what it
    // could deliver.
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    if (!caps)
        return false;
    // The size check comes first because structure 0 does not exist in empty caps. Only the first
    // structure decides.
    const bool raw = gst_caps_get_size(caps) > 0 && !gst_caps_is_any(caps)
        && gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-raw");
    gst_caps_unref(caps);
    return raw;
}

bool linkToRequestPad(GstElement *from, GstElement *to, const char *padTemplate)
{
    // The muxer has no audio pad until one is requested from its template.
    GstPad *sink = gst_element_request_pad_simple(to, padTemplate);
    if (!sink)
        return false;
    GstPad *source = gst_element_get_static_pad(from, "src");
    const bool linked = source && gst_pad_link(source, sink) == GST_PAD_LINK_OK;
    if (source)
        gst_object_unref(source);
    // The muxer keeps its own reference to the pad, so this does not remove it.
    gst_object_unref(sink);
    return linked;
}

} // namespace

std::unique_ptr<TRecompressGraph> TRecompressGraph::Start(
    const QString &inputPath, TOutputFile output, QString *error)
{
    std::unique_ptr<TRecompressGraph> graph(new TRecompressGraph(inputPath, std::move(output)));
    QString reason;
    if (!graph->build(&reason)) {
        // This removes the output and settles the outcome, so the Abort in the destructor then
        // finds nothing to do.
        graph->end(Outcome::Failed, reason);
        if (error)
            *error = reason;
        return nullptr;
    }
    return graph;
}

// Members are initialized in the order the class declares them: the path is read from `output`
// before the move, and the identity from `m_output` after it. Reordering those fields would read a
// moved-from object.
TRecompressGraph::TRecompressGraph(const QString &inputPath, TOutputFile output)
    : m_inputPath(inputPath)
    , m_outputPath(output.Path())
    , m_output(std::move(output))
    , m_outputIdentity(m_output.Identity())
{ }

TRecompressGraph::~TRecompressGraph()
{
    Abort();
    // The decoder is borrowed from the pipeline, so its handlers must go before the pipeline is
    // released below; for the same reason it is not in that list.
    if (m_decoder)
        g_signal_handlers_disconnect_by_data(m_decoder, this);
    for (GstElement *element :
        { m_pipeline, m_convert, m_tee, m_nullQueue, m_nullSink, m_muxQueue, m_mux, m_fileSink }) {
        if (element)
            gst_object_unref(element);
    }
}

bool TRecompressGraph::createElements(QString *error)
{
    struct Wanted
    {
        const char *factory;
        const char *name;
        GstElement **element;
    };
    // The two queues need different names, because names must be unique within a bin.
    const Wanted wanted[] = {
        { "uridecodebin", "decoder", &m_decoder },
        { "audioconvert", "audioconvert", &m_convert },
        { "tee", "tee", &m_tee },
        { "queue", "nullqueue", &m_nullQueue },
        { "fakesink", "nullsink", &m_nullSink },
        { "queue", "muxqueue", &m_muxQueue },
        { "avimux", "avimux", &m_mux },
        { "fdsink", "filesink", &m_fileSink },
    };
    for (const Wanted &w : wanted) {
        GstElement *element = gst_element_factory_make(w.factory, w.name);
        if (!element) {
            *error = missingElementText(w.factory);
            // Elements made so far stay in their fields: build drops the decoder, the destructor
            // the others.
            return false;
        }
        // The decoder belongs to the pipeline; the branch is held here
        // until the audio appears.
        *w.element = w.element == &m_decoder ? element : GST_ELEMENT(gst_object_ref_sink(element));
    }
    return true;
}

bool TRecompressGraph::build(QString *error)
{
    m_pipeline = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("recompress")));
    if (!createElements(error)) {
        if (m_decoder) {
            // Not yet in the pipeline, the decoder still has only its floating reference; sinking
            // and dropping it frees the element.
            gst_object_unref(gst_object_ref_sink(m_decoder));
            m_decoder = nullptr;
        }
        return false;
    }
    gst_bin_add(GST_BIN(m_pipeline), m_decoder);

    const QByteArray input = QFile::encodeName(QFileInfo(m_inputPath).absoluteFilePath());
    gchar *uri = gst_filename_to_uri(input.constData(), nullptr);
    if (!uri) {
        *error = kFormatUnsupported;
        return false;
    }
    g_object_set(m_decoder, "uri", uri, nullptr);
    g_free(uri);
    g_object_set(m_nullSink, "sync", FALSE, nullptr);
    // The sink does not own the descriptor, so m_output must stay open until the pipeline is in
    // NULL.
    g_object_set(m_fileSink, "fd", m_output.Descriptor(), nullptr);

    // Connected before the state change, since pads can appear as soon as the pipeline starts.
    g_signal_connect(m_decoder, "autoplug-select", G_CALLBACK(onAutoplugSelect), nullptr);
    g_signal_connect(m_decoder, "pad-added", G_CALLBACK(onPadAdded), this);
    g_signal_connect(m_decoder, "no-more-pads", G_CALLBACK(onNoMorePads), this);

    // Opening the input happens here: a file that cannot be read fails now.
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = kFormatUnsupported;
        return false;
    }
    return true;
}

void TRecompressGraph::onPadAdded(GstElement *, GstPad *pad, void *graph)
{
    static_cast<TRecompressGraph *>(graph)->padAdded(pad);
}

void TRecompressGraph::onNoMorePads(GstElement *, void *graph)
{
    auto *self = static_cast<TRecompressGraph *>(graph);
    std::lock_guard lock(self->m_mutex);
    // Only noted here, for Poll to act on: ending the graph joins the streaming threads, which one
    // of them cannot do itself.
    self->m_noMorePads = true;
}

void TRecompressGraph::padAdded(GstPad *pad)
{
    const bool rawAudio = isRawAudio(pad);
    // Held through the whole linking, so that a close from the GUI thread
    // either waits for a complete branch or keeps it from being added.
    std::lock_guard lock(m_mutex);
    // Set for video and encoded pads too; it separates "nothing could be read" from "no audio" in
    // failureText.
    m_padSeen = true;
    // A second audio stream is ignored. m_branchAdded also counts after a failed linking, when the
    // elements are already in the pipeline and must not be added again.
    if (!rawAudio || m_audioLinked || m_branchAdded || m_closing)
        return;
    m_branchError = linkAudioBranch(pad);
    m_audioLinked = m_branchError.isEmpty();
}

// With m_mutex held, on a streaming thread.
QString TRecompressGraph::linkAudioBranch(GstPad *pad)
{
    gst_bin_add_many(GST_BIN(m_pipeline), m_convert, m_tee, m_nullQueue, m_nullSink, m_muxQueue, m_mux,
        m_fileSink, nullptr);
    m_branchAdded = true;
    if (!gst_element_link(m_convert, m_tee) || !gst_element_link(m_tee, m_nullQueue)
        || !gst_element_link(m_nullQueue, m_nullSink) || !gst_element_link(m_tee, m_muxQueue)
        || !linkToRequestPad(m_muxQueue, m_mux, "audio_%u") || !gst_element_link(m_mux, m_fileSink))
        return kUnknownError;

    // Sinks first, so that nothing upstream pushes into an element that is
    // not ready yet.
    if (!gst_element_sync_state_with_parent(m_fileSink))
        return QStringLiteral("The output \"%1\" cannot be written.").arg(m_outputPath);
    // Elements added to a running pipeline do not take over its state by themselves. The order
    // runs from the muxer back to the branch's entry.
    for (GstElement *element : { m_mux, m_muxQueue, m_nullSink, m_nullQueue, m_tee, m_convert }) {
        if (!gst_element_sync_state_with_parent(element))
            return kUnknownError;
    }

    // Linked last, so data starts to flow only into a complete, running branch.
    GstPad *sink = gst_element_get_static_pad(m_convert, "sink");
    const GstPadLinkReturn linked = gst_pad_link(pad, sink);
    gst_object_unref(sink);
    return linked == GST_PAD_LINK_OK ? QString() : kUnknownError;
}

QString TRecompressGraph::failureText(const QString &streamingError) const
{
    // The mutex is not recursive, so callers must not hold it. The earliest cause wins: without
    // linked audio, a streaming error is mostly a consequence and is left out of the text.
    std::lock_guard lock(m_mutex);
    if (!m_branchError.isEmpty())
        return m_branchError;
    if (!m_padSeen)
        return kFormatUnsupported;
    if (!m_audioLinked)
        return kNoAudio;
    if (streamingError.isEmpty())
        return kUnknownError;
    return QStringLiteral("The re-compression of \"%1\" stopped: %2").arg(m_inputPath, streamingError);
}

TRecompressGraph::Outcome TRecompressGraph::Poll(std::chrono::milliseconds wait)
{
    if (m_outcome != Outcome::Running)
        return m_outcome;

    GstBus *bus = gst_element_get_bus(m_pipeline);
    // The clamp matters because GstClockTime is unsigned: -5 would turn into an enormous wait. 20
    // ms becomes 20,000,000 ns. Messages of other types are discarded on the way.
    GstMessage *message
        = gst_bus_timed_pop_filtered(bus, GstClockTime(std::max<qint64>(wait.count(), 0)) * GST_MSECOND,
            GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);

    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString text = error ? QString::fromUtf8(error->message) : QString();
        g_clear_error(&error);
        gst_message_unref(message);
        end(Outcome::Failed, failureText(text));
    } else if (message) {
        gst_message_unref(message);
        bool audio = false;
        {
            // Copied out in a short scope, because end and failureText take the same mutex.
            std::lock_guard lock(m_mutex);
            audio = m_audioLinked;
        }
        if (audio)
            end(Outcome::Finished, QString());
        else
            end(Outcome::Failed, failureText(QString()));
    } else {
        bool noAudio = false;
        {
            std::lock_guard lock(m_mutex);
            noAudio = m_noMorePads && !m_audioLinked;
        }
        // Every stream is there and none is decoded audio: nothing will
        // ever reach the muxer.
        if (noAudio)
            end(Outcome::Failed, failureText(QString()));
    }
    return m_outcome;
}

void TRecompressGraph::SendEndOfStream()
{
    if (m_outcome != Outcome::Running || m_endOfStreamSent)
        return;
    bool audio = false;
    {
        std::lock_guard lock(m_mutex);
        audio = m_audioLinked;
        // Set under the same lock that reads m_audioLinked, so no branch can be linked once this
        // decision is made.
        m_closing = true;
    }
    if (!audio) {
        end(Outcome::Failed,
            QStringLiteral("The re-compression of \"%1\" was stopped before its audio was found.")
                .arg(m_inputPath));
        return;
    }
    // Into the audio branch itself, not the source: the muxer gets its end
    // at once, whatever the source or the demuxer are busy with.
    m_endOfStreamSent = true;
    // The tee passes the event to both queues. The pipeline reports its end only when both sinks
    // have received it, and Poll then finishes the graph.
    GstPad *sink = gst_element_get_static_pad(m_convert, "sink");
    gst_pad_send_event(sink, gst_event_new_eos());
    gst_object_unref(sink);
}

void TRecompressGraph::Abort()
{
    // Makes a repeated call harmless, and keeps a finished output from being removed by the
    // destructor.
    if (m_outcome != Outcome::Running)
        return;
    end(Outcome::Failed,
        QStringLiteral("The re-compression of \"%1\" was stopped before its end; its unfinished output "
                       "\"%2\" was removed.")
            .arg(m_inputPath, m_outputPath));
}

void TRecompressGraph::end(Outcome outcome, const QString &errorText)
{
    {
        // Released before the state change: a streaming thread waiting in padAdded for this mutex
        // could otherwise never be joined.
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    // Joins every streaming thread: after this no callback runs, and
    // nothing writes the output any more.
    if (m_pipeline)
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
    if (outcome == Outcome::Finished) {
        // Taken after the last write and before closing, so it carries the final size and change
        // time by which the owner later recognizes its own file.
        m_outputIdentity = m_output.Identity();
        m_output.Close();
    } else {
        m_output.Remove();
    }
    m_outcome = outcome;
    m_errorText = errorText;
}
