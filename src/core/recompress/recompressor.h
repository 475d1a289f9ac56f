#pragma once

#include "base/outputfile.h"
#include "core/batchinterfaces/irecompressor.h"

#include <chrono>
#include <memory>
#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

class IUserDialogs;
class TRecompressGraph;

// The re-compression output of an input: its path with the extension (from
// the last "." after the last "/") replaced by ".avi", or ".avi" appended
// when it has none.
//
// That is the name wanted, not always the name written: the user may keep
// a file of that name, and the program never replaces what it did not
// write. TRecompressor::BuildRecompressGraph writes the first of
// NumberedOutputPath(name, 1), (name, 2), ... up to
// TRecompressor::MaxOutputNumber that it may write: one where nothing is
// (no file, folder or link, even a dangling one, and no name that differs
// only in letter case), or an output that the same TRecompressor finished
// there and that nobody has changed since. So "song.avi" is written as
// "song (2).avi" beside the user's own "song.avi", and as "song (3).avi"
// when "song (2).avi" is taken too.
QString RecompressOutputPath(const QString &inputPath);

// The name of try `number` for `output`: `output` itself for 1 (and less),
// otherwise " (number)" put before its extension (from the last "." after
// the last "/"), or at its end when it has none: "/v/song (2).avi".
QString NumberedOutputPath(const QString &output, int number);

// Re-compresses the audio of inputs that the encoder failed on: each start
// writes the input's decoded audio, as PCM, into an ".avi" beside it (see
// TRecompressGraph for the pipeline), in the background. Several run side
// by side; nothing waits for them.
//
// Files: a re-compression never deletes, truncates or writes into a file
// that this object did not write itself: not the input, not the user's own
// ".avi" of the same name, not a link or what it points to. It writes a
// new file under the first free name (RecompressOutputPath says which), made
// exclusively before its pipeline starts, or replaces an output that this
// object finished earlier, when the name still stands for that very file
// unchanged. What it removes (an output that did not finish) is only a file
// it made or took back for that re-compression, and only while the name
// still stands for it. What an earlier run of the program, or another
// TRecompressor, wrote counts as the user's.
//
// Completion: Timer_Convert (1000 ms) is enabled by every successful start
// and disabled when nothing runs any more; its handler Timer_ConvertTimer
// looks at each running re-compression and, at its end, releases it and
// emits RecompressionFinished. An output is a complete AVI only once its
// re-compression has finished with success: one that ends with an error is
// removed, and an input without decodable audio, or one that nothing can
// play, leaves no file at all.
//
// Closing: FinishAll ends every running re-compression early and waits for
// them, so that what was written so far stays a valid AVI; the destructor
// does the same with DefaultFinishWait, without emitting signals.
//
// Failures: the steps that can fail leave their text in LastError (a
// missing GStreamer element is named with its package, a name that cannot
// be created says why); nothing shows them. The one dialog is the "in use"
// error of BuildRecompressGraph.
//
// Threads: every public member, and the signal, belong to the GUI thread;
// GStreamer's threads only stream. Do not destroy the object from a slot of
// its own signal.
class TRecompressor final : public QObject, public IRecompressor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRecompressor)

public:
    static constexpr std::chrono::milliseconds DefaultFinishWait { 5000 };
    // The last number tried for a free output name: "song (999).avi".
    static constexpr int MaxOutputNumber = 999;

    explicit TRecompressor(IUserDialogs &dialogs, QObject *parent = nullptr);
    ~TRecompressor() override;

    // Starts the re-compression of `inputPath` into RecompressOutputPath, or
    // the first free numbered name beside it, with the codec names "XVID"
    // and "AC3 Codec". Throws OrventoError when GStreamer cannot start.
    void StartRecompression(const QString &inputPath) override;

    // Starts writing the decoded audio of `input` into `output`, or into
    // the first of its numbered names (NumberedOutputPath) that is free;
    // true once the pipeline has been started. RecompressionFinished names
    // the file really written. The codec names are accepted and not used:
    // the output holds the audio as the decoder delivers it.
    //
    // Names are tried in order. One that a re-compression running here
    // still writes (by any spelling of its path) is in use: the dialog
    // (error, OK, caption "Error") shows that name followed by " 占用中！"
    // and nothing starts. An output that this object finished earlier is
    // replaced in place while nobody has changed it since. Anything else at
    // a name, or a name that differs from an existing one only in letter
    // case, is skipped, and so is the input. An `output` that is the input
    // itself (an ".avi" input) starts nothing: LastError says why.
    //
    // False, with LastError, when no name up to MaxOutputNumber is free, a
    // name cannot be created (a folder that cannot be written), the input
    // cannot be opened or an element is missing; a file made for a
    // pipeline that does not start is removed again. Throws OrventoError
    // when GStreamer cannot start.
    bool BuildRecompressGraph(
        const QString &input, const QString &output, const QString &videoCodec, const QString &audioCodec);

    // Ends every running re-compression for closing: each gets the end of
    // its stream and up to `wait` (for all together) to close its AVI;
    // what is not done by then is stopped and its unfinished output
    // removed. A wait of zero (or less) stops them all at once. Emits
    // RecompressionFinished for each.
    void FinishAll(std::chrono::milliseconds wait);

    int RunningCount() const { return int(m_graphs.size()); }
    // Whether a running re-compression writes `outputPath`: the same path,
    // or a name that stands for the very file (not a link to it).
    bool IsWriting(const QString &outputPath) const;

    // The text of the last failure, of a start or of a running
    // re-compression; empty after a successful start.
    const QString &LastError() const { return m_lastError; }

    const QTimer &Timer_Convert() const { return m_timerConvert; }

public Q_SLOTS:
    // Timer_Convert's handler: releases the re-compressions that have ended.
    // Never starts one.
    void Timer_ConvertTimer();

Q_SIGNALS:
    // One re-compression has ended; on success `outputPath` is a complete
    // AVI, otherwise there is no output and LastError says why.
    void RecompressionFinished(const QString &inputPath, const QString &outputPath, bool success);

private:
    // An output this object finished, as it was when it was closed.
    struct WrittenOutput
    {
        QString path;
        TFileIdentity identity;
    };

    TOutputFile claimOutput(const QString &input, const QString &output);
    TOutputFile reopenOwnOutput(const QString &candidate);
    void finishGraphs(std::chrono::milliseconds wait, bool report);
    void release(std::vector<std::unique_ptr<TRecompressGraph>> &ended, bool reportEnds);
    bool showInUse(const QString &output);

    IUserDialogs &m_dialogs;
    std::vector<std::unique_ptr<TRecompressGraph>> m_graphs;
    std::vector<WrittenOutput> m_written;
    QTimer m_timerConvert;
    QString m_lastError;
    bool m_polling = false;
};
