#pragma once

#include "base/outputfile.h"
#include "core/media/mediaframework.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <QString>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// One re-compression: a GStreamer pipeline that plays an input with the
// installed decoders, drops its video, and writes the decoded audio, as
// raw PCM, into an AVI file, through a tee whose other branch ends in a
// fakesink:
//
//   uridecodebin ! audioconvert ! tee ! queue ! fakesink sync=false
//                                     tee ! queue ! avimux ! fdsink
//
// The output is a file that the owner has already made or taken back
// (TOutputFile) and hands over open: the pipeline writes through its
// descriptor and never opens a name itself, so it cannot write into
// anything that appears at the output's name meanwhile. Everything after
// uridecodebin is added only when the first decoded audio stream appears.
// Video is not decoded at all: video decoders are never plugged.
//
// The pipeline streams on GStreamer's threads; the owner watches it with
// Poll and closes it with SendEndOfStream or Abort. An AVI is only valid
// once the muxer has seen the end of the stream, so an output that did not
// get there (an error, an Abort, an input without decodable audio or one
// that nothing can play) is removed, while its name still stands for it. A
// graph that ends, either way, is set to NULL, keeps no thread running and
// has closed its file.
//
// Threads: every public member belongs to the thread that called Start
// (the GUI thread); GStreamer's threads only stream and link the audio.
// The graph holds a MediaFrameworkUse for its whole life.
class TRecompressGraph final
{
public:
    enum class Outcome { Running, Finished, Failed };

    // Builds the pipeline onto the open `output` and sets it playing;
    // returns at once. Nothing when it cannot start, with the reason in
    // `error`: an element is missing (named with its package), or the input
    // cannot be opened; the output is then removed. Throws OrventoError when
    // GStreamer cannot start.
    static std::unique_ptr<TRecompressGraph> Start(
        const QString &inputPath, TOutputFile output, QString *error);

    // Stops the pipeline if it still runs (as Abort does).
    ~TRecompressGraph();
    Q_DISABLE_COPY_MOVE(TRecompressGraph)

    // Looks at what the pipeline has reported, waiting up to `wait` for an
    // end; once it has ended, sets it to NULL and says how. Finished: the
    // output is a complete AVI. Failed: there is no output (ErrorText says
    // why). Any later call returns the same outcome.
    Outcome Poll(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

    // Asks the running pipeline to end early: the audio written so far is
    // closed as a valid AVI once Poll reports Finished. A pipeline that has
    // not reached its audio yet has nothing to keep and is aborted at once.
    void SendEndOfStream();

    // Stops a running pipeline at once and removes its unfinished output.
    void Abort();

    Outcome Result() const { return m_outcome; }
    const QString &InputPath() const { return m_inputPath; }
    const QString &OutputPath() const { return m_outputPath; }
    // The file being written: which one it is, while the graph runs; once
    // it has Finished, also its final change time and size.
    const TFileIdentity &OutputIdentity() const { return m_outputIdentity; }
    // Why the graph failed; empty otherwise.
    const QString &ErrorText() const { return m_errorText; }

private:
    TRecompressGraph(const QString &inputPath, TOutputFile output);

    bool build(QString *error);
    bool createElements(QString *error);
    void end(Outcome outcome, const QString &errorText);
    QString failureText(const QString &streamingError) const;

    // Called on GStreamer's streaming threads.
    static void onPadAdded(GstElement *decoder, GstPad *pad, void *graph);
    static void onNoMorePads(GstElement *decoder, void *graph);
    void padAdded(GstPad *pad);
    QString linkAudioBranch(GstPad *pad);

    MediaFrameworkUse m_use;
    const QString m_inputPath;
    const QString m_outputPath;
    TOutputFile m_output;
    TFileIdentity m_outputIdentity;

    GstElement *m_pipeline = nullptr;
    GstElement *m_decoder = nullptr;
    // The audio branch, held from the start (so a missing plugin shows at
    // once) and added to the pipeline when the audio appears.
    GstElement *m_convert = nullptr;
    GstElement *m_tee = nullptr;
    GstElement *m_nullQueue = nullptr;
    GstElement *m_nullSink = nullptr;
    GstElement *m_muxQueue = nullptr;
    GstElement *m_mux = nullptr;
    GstElement *m_fileSink = nullptr;

    Outcome m_outcome = Outcome::Running;
    QString m_errorText;
    bool m_endOfStreamSent = false;

    // Shared with the streaming threads.
    mutable std::mutex m_mutex;
    bool m_closing = false;
    bool m_padSeen = false;
    bool m_noMorePads = false;
    bool m_branchAdded = false;
    bool m_audioLinked = false;
    QString m_branchError;
};
