// How the window fares with a damaged file that MediaInfo takes minutes over
// (tests/data/damaged-slow-mediainfo.3gp, found by fuzzing) in a batch of
// good clips: the longest the event loop stands still, and whether every
// verdict stays right, batch after batch.
//
// Nine clips of 3 s (MPEG-4 and PCM in AVI) and a copy of the damaged file
// (fifth in the list) are added to the real window (TFormMain on the
// offscreen platform, scripted dialogs) and converted with the first profile
// by the window's Go, at the default priority, outputs deleted before each
// batch. The window reads the damaged file as a waiting file's duration, as
// the panel's report when its turn selects it, as an input and its output as
// an output. During each batch a 10 ms timer notes the longest gap between
// its ticks: the longest time the event loop stood still.
//
// A verdict is wrong when a good clip is logged as failed, or its output is
// missing or does not hold what the clip promised (video, audio, duration),
// or a batch ends other than in its report.
//
// Usage: bench_damaged [BATCHES]   (10 when not given)
// Lines: per batch its wall time, the longest stall, the good clips
// converted and the failures logged; then damaged_verdict (what became of
// the damaged file), wrong_verdicts, and last max_stall_ms X over all.
#include "app/formmain.h"
#include "app/startup.h"
#include "core/conversion/batchdriver.h"
#include "core/conversion/outputcheck.h"
#include "core/logs/errorlog.h"
#include "core/media/mediastreams.h"
#include "core/profiles/encodercommandline.h"
#include "settings/globals.h"
#include "support/benchwindow.h"
#include "support/mediaclips.h"
#include "support/programfolder.h"
#include "support/scripteddialogs.h"
#include "widgets/filelist/filelistview.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
constexpr int GoodClips = 9;
constexpr int DamagedRow = 4;
constexpr double ClipSeconds = 3;
const QString allDone = u"All work has been done!"_s;
const QString viewLogs = u"Would you like to view the logs?"_s;

// Whether a good clip's output holds what the clip promised.
bool convertedWell(const QString &clip)
{
    const std::optional<TMediaStreams> input = MediaStreamInfo(clip);
    const std::optional<TMediaStreams> output = MediaStreamInfo(OutputPathFor(clip));
    return input && output && OutputFault(input, *output) == TOutputFault::None;
}

QString damagedVerdict(const QString &damaged, const QStringList &log)
{
    if (log.contains(damaged + u" Encode failed, Input file format unsupported!"_s))
        return u"failed"_s;
    return QFile::exists(OutputPathFor(damaged)) ? u"kept"_s : u"nothing"_s;
}
} // namespace

int main(int argc, char *argv[])
{
    BenchName = "bench_damaged";
    UseOffscreenPlatformUnlessSet();
    QApplication application(argc, argv);
    PrepareApplication();
    const int batches = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    ScriptedDialogs dialogs;

    QTemporaryDir program;
    if (!MakeProgramFolder(program))
        BenchFail("cannot make the program folder");

    QTemporaryDir media;
    QStringList files;
    QStringList good;
    for (int i = 0; i < GoodClips; ++i) {
        const QString path = media.filePath(u"clip%1.avi"_s.arg(i));
        if (!MediaClips::make(path, MediaClips::Kind::Avi, ClipSeconds))
            BenchFail("cannot make a clip");
        good.append(path);
        files.append(path);
    }
    const QString damaged = media.filePath(u"damaged.mp4"_s);
    if (!QFile::copy(QStringLiteral(ORVENTO_SOURCE_DIR "/tests/data/damaged-slow-mediainfo.3gp"), damaged))
        BenchFail("cannot copy the damaged file");
    files.insert(DamagedRow, damaged);

    TFormMain form;
    form.setReleasesMediaFrameworkOnClose(false);
    form.show();
    form.AddFiles(files);
    waitFor([&] { return !form.IsAddingFiles(); });
    if (form.TntListFiles()->Count() != files.size() || !dialogs.shown().isEmpty())
        BenchFail("not every file was added");
    if (GlobalVars.Priority != 0)
        BenchFail("the priority is not the default");

    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });

    qint64 maxStall = 0;
    int wrong = 0;
    QStringList damagedVerdicts;
    for (int batch = 1; batch <= batches; ++batch) {
        for (const QString &file : files)
            QFile::remove(OutputPathFor(file));
        dialogs.clear();
        longest = 0;
        QElapsedTimer wall;
        wall.start();
        sinceTick.start();
        ticker.start(10);
        form.RealButton4Click();
        waitFor([&] {
            const TBatchDriver &driver = form.BatchDriver();
            return !dialogs.shown().isEmpty() && !driver.IsEncoding() && !driver.IsJudging();
        });
        ticker.stop();
        const double wallMs = double(wall.elapsed());

        const QStringList log = ErrorLog.lines();
        int converted = 0;
        for (const QString &clip : good) {
            const bool logged = log.contains(clip + u" Encode failed, Input file format unsupported!"_s);
            if (!logged && convertedWell(clip))
                ++converted;
            else
                ++wrong;
        }
        const QString last = dialogs.shown().last().text;
        if (last != allDone && last != viewLogs)
            ++wrong;
        damagedVerdicts.append(damagedVerdict(damaged, log));
        maxStall = std::max(maxStall, longest);
        std::printf("batch %d wall_ms %.0f stall_ms %.1f good_converted %d of %d failures_logged %d\n", batch,
            wallMs, double(longest) / 1e6, converted, GoodClips, int(log.size()));
        std::fflush(stdout);
    }
    for (const QString &file : files)
        QFile::remove(OutputPathFor(file));

    damagedVerdicts.removeDuplicates();
    std::printf("damaged_verdict %s\n", qPrintable(damagedVerdicts.join(u',')));
    std::printf("wrong_verdicts %d\n", wrong);
    std::printf("max_stall_ms %.1f\n", double(maxStall) / 1e6);
    return wrong == 0 ? 0 : 1;
}
