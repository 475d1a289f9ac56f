#include "recompressor.h"

#include "base/orventoerror.h"
#include "recompressgraph.h"
#include "userdialogs/userdialogs.h"

#include <algorithm>
#include <cerrno>
#include <QDir>
#include <QElapsedTimer>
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

// Where the extension of the file name in `path` starts; its length when
// it has none.
qsizetype extensionStart(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > slash ? dot : path.size();
}

// Every name in `path`'s folder, dangling links included.
QStringList namesBeside(const QString &path)
{
    return QFileInfo(path).absoluteDir().entryList(
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A name that differs from an existing one in letter case only is the same
// file on a case-insensitive file system (a USB stick, a Windows share),
// and there a copy of the folder would keep only one of the two.
bool differsOnlyInCase(const QStringList &names, const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return std::any_of(names.begin(), names.end(), [&](const QString &existing) {
        return existing != name && existing.compare(name, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

QString RecompressOutputPath(const QString &inputPath)
{
    return inputPath.left(extensionStart(inputPath)) + QStringLiteral(".avi");
}

QString NumberedOutputPath(const QString &output, int number)
{
    if (number <= 1)
        return output;
    const qsizetype extension = extensionStart(output);
    return output.left(extension) + QStringLiteral(" (%1)").arg(number) + output.mid(extension);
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
    const QString path = normalizedPath(outputPath);
    const std::optional<TFileIdentity> atName = LookUpFile(outputPath);
    return std::any_of(m_graphs.begin(), m_graphs.end(), [&](const auto &graph) {
        return normalizedPath(graph->OutputPath()) == path
            || (atName && atName->IsSameFile(graph->OutputIdentity()));
    });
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

    TOutputFile file = claimOutput(input, output);
    if (!file.IsOpen())
        return false;

    QString error;
    std::unique_ptr<TRecompressGraph> graph;
    try {
        graph = TRecompressGraph::Start(input, std::move(file), &error);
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

TOutputFile TRecompressor::claimOutput(const QString &input, const QString &output)
{
    const QStringList names = namesBeside(output);
    for (int number = 1; number <= MaxOutputNumber; ++number) {
        const QString candidate = NumberedOutputPath(output, number);
        // Linux would let a running pipeline's file be deleted or emptied
        // under it; the same input failing again while its first
        // re-compression runs must not take that file away.
        if (IsWriting(candidate)) {
            showInUse(candidate);
            return {};
        }
        if (sameFile(input, candidate)) {
            if (number == 1) {
                m_lastError = QStringLiteral(
                    "The input \"%1\" would be its own re-compression output; it is left as it is.")
                                  .arg(input);
                return {};
            }
            continue;
        }
        if (TOutputFile own = reopenOwnOutput(candidate); own.IsOpen())
            return own;
        if (differsOnlyInCase(names, candidate))
            continue;
        int error = 0;
        TOutputFile created = TOutputFile::CreateNew(candidate, &error);
        if (created.IsOpen())
            return created;
        if (error != EEXIST) {
            m_lastError = QStringLiteral("The re-compression output \"%1\" cannot be created: %2. Check that "
                                         "its folder exists and can be written.")
                              .arg(candidate, qt_error_string(error));
            return {};
        }
    }
    m_lastError
        = QStringLiteral("The re-compression output \"%1\" and its numbered names up to \"%2\" are all "
                         "taken; nothing was written. Move or rename some of them to make room.")
              .arg(output, NumberedOutputPath(output, MaxOutputNumber));
    return {};
}

TOutputFile TRecompressor::reopenOwnOutput(const QString &candidate)
{
    const QString path = normalizedPath(candidate);
    const auto own = std::find_if(m_written.begin(), m_written.end(),
        [&](const WrittenOutput &written) { return written.path == path; });
    if (own == m_written.end())
        return {};
    // Either it is taken back now, and recorded again when it is finished,
    // or it is no longer what this object wrote.
    const TFileIdentity identity = own->identity;
    m_written.erase(own);
    return TOutputFile::ReopenUnchanged(candidate, identity);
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
    release(ended, true);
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
    release(graphs, reportEnds);
}

void TRecompressor::release(std::vector<std::unique_ptr<TRecompressGraph>> &ended, bool reportEnds)
{
    // The list is settled, and every finished output recorded, before any
    // slot runs: a slot may start another re-compression (the same input's
    // again) or finish them all.
    for (const auto &graph : ended) {
        if (graph->Result() == TRecompressGraph::Outcome::Finished)
            m_written.push_back({ normalizedPath(graph->OutputPath()), graph->OutputIdentity() });
    }
    if (!reportEnds)
        return;
    for (const auto &graph : ended) {
        const bool success = graph->Result() == TRecompressGraph::Outcome::Finished;
        if (!success)
            m_lastError = graph->ErrorText();
        Q_EMIT RecompressionFinished(graph->InputPath(), graph->OutputPath(), success);
    }
}
