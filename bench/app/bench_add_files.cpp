// What adding files costs through the real window, against the system's
// own discoverer program run once per file, and the memory of a long list.
//
// 50 clips (AVI, WMV, MPEG, 2 s each) are made with the encoder, then added
// through TFormMain::AddFiles on the offscreen platform (each is tested for
// playability and gets its row); in the same run gst-discoverer-1.0 is run
// on the same clips, one process per file, one after another. Then the list
// gets 1000 rows and the process's resident memory is read.
//
// Usage: bench_add_files
// Lines: window_rss_mib (the empty window), add_files_ms, discoverer_ms,
// list_rss_mib; the last line is add_files_ratio X (our time over the
// discoverer processes' time).
#include "app/formmain.h"
#include "app/startup.h"
#include "base/programdir.h"
#include "core/filelist/fileitem.h"
#include "settings/settings.h"
#include "support/benchwindow.h"
#include "support/mediaclips.h"
#include "support/programfolder.h"
#include "support/scripteddialogs.h"
#include "widgets/filelist/filelistview.h"

#include <cstdio>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
constexpr int Clips = 50;
constexpr int ListRows = 1000;

double residentMiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    BenchName = "bench_add_files";
    UseOffscreenPlatformUnlessSet();
    QApplication application(argc, argv);
    PrepareApplication();
    ScriptedDialogs dialogs;

    QTemporaryDir program;
    if (!MakeProgramFolder(program))
        BenchFail("cannot make the program folder");

    QTemporaryDir media;
    const MediaClips::Kind kinds[] = { MediaClips::Kind::Avi, MediaClips::Kind::Wmv, MediaClips::Kind::Mpeg };
    const char *extensions[] = { ".avi", ".wmv", ".mpg" };
    QStringList clips;
    for (int i = 0; i < Clips; ++i) {
        const QString path = media.filePath(u"clip%1"_s.arg(i) + QString::fromLatin1(extensions[i % 3]));
        if (!MediaClips::make(path, kinds[i % 3], 2.0))
            BenchFail("cannot make a clip");
        clips.append(path);
    }

    TFormMain form;
    form.setReleasesMediaFrameworkOnClose(false);
    form.show();
    QCoreApplication::processEvents();
    std::printf("window_rss_mib %.1f\n", residentMiB());
    QElapsedTimer timer;
    timer.start();
    form.AddFiles(clips);
    while (form.IsAddingFiles()) {
        QEventLoop wait;
        QTimer::singleShot(20, &wait, &QEventLoop::quit);
        wait.exec();
    }
    const double ours = double(timer.nsecsElapsed()) / 1e6;
    if (form.TntListFiles()->Count() != Clips || !dialogs.shown().isEmpty())
        BenchFail("not every clip was added");

    const QString discoverer = QStandardPaths::findExecutable(u"gst-discoverer-1.0"_s);
    if (discoverer.isEmpty())
        BenchFail("gst-discoverer-1.0 is missing (package gstreamer1.0-plugins-base-apps)");
    timer.restart();
    for (const QString &clip : clips) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(discoverer, { clip });
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            BenchFail("gst-discoverer-1.0 failed");
    }
    const double theirs = double(timer.nsecsElapsed()) / 1e6;

    for (int row = form.TntListFiles()->Count(); row < ListRows; ++row)
        form.TntListFiles()->AddItem(MakeFileItem(clips.at(row % Clips)));
    QCoreApplication::processEvents();
    form.TntListFiles()->scrollToBottom();
    QCoreApplication::processEvents();

    std::printf("add_files_ms %.0f\n", ours);
    std::printf("discoverer_ms %.0f\n", theirs);
    std::printf("list_rss_mib %.1f\n", residentMiB());

    std::printf("add_files_ratio %.3f\n", ours / theirs);
    return 0;
}
