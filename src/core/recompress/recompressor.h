#pragma once

#include "core/conversion/batchdriver.h"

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
QString RecompressOutputPath(const QString &inputPath);

// Re-compresses the audio of inputs that the encoder failed on: each start
// writes the input's decoded audio, as PCM, into an ".avi" beside it (see
// TRecompressGraph for the pipeline), in the background. Several run side
// by side; nothing waits for them.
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
// missing GStreamer element is named with its package); nothing shows them.
// The one dialog is the "in use" error of BuildRecompressGraph.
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

    explicit TRecompressor(IUserDialogs &dialogs, QObject *parent = nullptr);
    ~TRecompressor() override;

    // Starts the re-compression of `inputPath` into RecompressOutputPath,
    // with the codec names "XVID" and "AC3 Codec". Throws OrventoError when
    // GStreamer cannot start.
    void StartRecompression(const QString &inputPath) override;

    // Starts writing the decoded audio of `input` into `output`; true once
    // the pipeline has been started. The codec names are accepted and not
    // used: the output holds the audio as the decoder delivers it.
    //
    // The old output is deleted first. When it cannot be deleted, or it is
    // the output of a re-compression that still runs here, the dialog
    // (error, OK, caption "Error") shows the output's name followed by
    // " 占用中！" and nothing starts. An output that would be the input
    // itself is never deleted: nothing starts (LastError says why).
    // False, with LastError, when the input cannot be opened or an element
    // is missing. Throws OrventoError when GStreamer cannot start.
    bool BuildRecompressGraph(
        const QString &input, const QString &output, const QString &videoCodec, const QString &audioCodec);

    // Ends every running re-compression for closing: each gets the end of
    // its stream and up to `wait` (for all together) to close its AVI;
    // what is not done by then is stopped and its unfinished output
    // removed. A wait of zero (or less) stops them all at once. Emits
    // RecompressionFinished for each.
    void FinishAll(std::chrono::milliseconds wait);

    int RunningCount() const { return int(m_graphs.size()); }
    // Whether a running re-compression writes `outputPath`.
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
    void finishGraphs(std::chrono::milliseconds wait, bool report);
    void report(std::vector<std::unique_ptr<TRecompressGraph>> &ended);
    bool showInUse(const QString &output);

    IUserDialogs &m_dialogs;
    std::vector<std::unique_ptr<TRecompressGraph>> m_graphs;
    QTimer m_timerConvert;
    QString m_lastError;
    bool m_polling = false;
};
