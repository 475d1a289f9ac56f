#include "recompressor.h"

#include "base/orventoerror.h"
#include "recompressgraph.h"
#include "settings/dialogs.h"

#include <algorithm>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>

using namespace std::chrono_literals;

namespace {

QString normalizedPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool sameFile(const QString &a, const QString &b)
{
    if (normalizedPath(a) == normalizedPath(b))
        return true;
    const QFileInfo first(a);
    const QFileInfo second(b);
    return first.exists() && second.exists() && first.canonicalFilePath() == second.canonicalFilePath();
}

} // namespace

QString RecompressOutputPath(const QString &inputPath)
{
    const qsizetype slash = inputPath.lastIndexOf(u'/');
    const qsizetype dot = inputPath.lastIndexOf(u'.');
    const QString base = dot > slash ? inputPath.left(dot) : inputPath;
    return base + QStringLiteral(".avi");
}

TRecompressor::TRecompressor(IUserDialogs &dialogs, QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
{
    m_timerConvert.setObjectName(QStringLiteral("Timer_Convert"));
    m_timerConvert.setInterval(1000);
    connect(&m_timerConvert, &QTimer::timeout, this, &TRecompressor::Timer_ConvertTimer);
}

TRecompressor::~TRecompressor()
{
    finishGraphs(DefaultFinishWait, false);
}

void TRecompressor::StartRecompression(const QString &inputPath)
{
    BuildRecompressGraph(
        inputPath, RecompressOutputPath(inputPath), QStringLiteral("XVID"), QStringLiteral("AC3 Codec"));
}

bool TRecompressor::IsWriting(const QString &outputPath) const
{
    return std::any_of(m_graphs.begin(), m_graphs.end(),
        [&](const auto &graph) { return sameFile(graph->OutputPath(), outputPath); });
}

bool TRecompressor::showInUse(const QString &output)
{
    // " 占用中！": "in use!"
    m_lastError = output + QStringLiteral(" \u5360\u7528\u4E2D\uFF01");
    m_dialogs.showDialog(m_lastError, QStringLiteral("Error"), TMsgDlgType::mtError, TMsgDlgBtn::mbOK, {});
    return false;
}

bool TRecompressor::BuildRecompressGraph(
    const QString &input, const QString &output, const QString &videoCodec, const QString &audioCodec)
{
    Q_UNUSED(videoCodec);
    Q_UNUSED(audioCodec);
    m_lastError.clear();

    // Linux lets a running pipeline's file be deleted; the new one would
    // then write a second file under the same name.
    if (IsWriting(output))
        return showInUse(output);
    if (sameFile(input, output)) {
        m_lastError
            = QStringLiteral("The input \"%1\" would be its own re-compression output; it is left as it is.")
                  .arg(input);
        return false;
    }
    QFile::remove(output);
    if (QFileInfo::exists(output) || QFileInfo(output).isSymLink())
        return showInUse(output);

    QString error;
    std::unique_ptr<TRecompressGraph> graph;
    try {
        graph = TRecompressGraph::Start(input, output, &error);
    } catch (const OrventoError &startError) {
        m_lastError = startError.message();
        throw;
    }
    if (!graph) {
        m_lastError = error;
        return false;
    }
    m_graphs.push_back(std::move(graph));
    m_timerConvert.start();
    return true;
}

void TRecompressor::Timer_ConvertTimer()
{
    // A slot of RecompressionFinished may open a dialog, whose event loop
    // runs this handler again.
    if (m_polling)
        return;
    QScopedValueRollback polling(m_polling, true);
    std::vector<std::unique_ptr<TRecompressGraph>> ended;
    for (auto it = m_graphs.begin(); it != m_graphs.end();) {
        if ((*it)->Poll() != TRecompressGraph::Outcome::Running) {
            ended.push_back(std::move(*it));
            it = m_graphs.erase(it);
        } else {
            ++it;
        }
    }
    if (m_graphs.empty())
        m_timerConvert.stop();
    report(ended);
}

void TRecompressor::FinishAll(std::chrono::milliseconds wait)
{
    finishGraphs(wait, true);
}

void TRecompressor::finishGraphs(std::chrono::milliseconds wait, bool reportEnds)
{
    m_timerConvert.stop();
    std::vector<std::unique_ptr<TRecompressGraph>> graphs;
    graphs.swap(m_graphs);
    if (wait > 0ms) {
        for (const auto &graph : graphs)
            graph->SendEndOfStream();
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const auto left = wait - std::chrono::milliseconds(clock.elapsed());
            const bool running = std::any_of(graphs.begin(), graphs.end(),
                [](const auto &graph) { return graph->Result() == TRecompressGraph::Outcome::Running; });
            if (!running || left <= 0ms)
                break;
            for (const auto &graph : graphs)
                graph->Poll(std::min(left, std::chrono::milliseconds(20)));
        }
    }
    for (const auto &graph : graphs)
        graph->Abort();
    if (reportEnds)
        report(graphs);
}

void TRecompressor::report(std::vector<std::unique_ptr<TRecompressGraph>> &ended)
{
    // The list is settled before any slot runs: a slot may start another
    // re-compression or finish them all.
    for (const auto &graph : ended) {
        const bool success = graph->Result() == TRecompressGraph::Outcome::Finished;
        if (!success)
            m_lastError = graph->ErrorText();
        Q_EMIT RecompressionFinished(graph->InputPath(), graph->OutputPath(), success);
    }
}
