// A batch spread by GNU parallel, as over several machines but on this one:
// one orvento --convert per file, two at a time, the JSON results and the
// exit codes collected.
#include "support/headlessprogram.h"
#include "support/mediaclips.h"

#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

class TestConvertParallel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sixClipsOneBroken()
    {
        const QString parallel = QStandardPaths::findExecutable(u"parallel"_s);
        QVERIFY2(!parallel.isEmpty(), "GNU parallel is missing (scripts/setup.sh installs it)");
        THeadlessProgram program;
        QVERIFY(program.IsReady());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());

        QStringList clips;
        for (int i = 1; i <= 5; ++i) {
            clips << folder.filePath(u"clip %1.avi"_s.arg(i));
            QString error;
            QVERIFY2(MediaClips::make(clips.last(), MediaClips::Kind::Avi, 1.0 + i * 0.5, &error),
                qPrintable(error));
        }
        // The head of a clip: it plays, the encoder cannot finish it.
        const QString broken = folder.filePath(u"broken.avi"_s);
        {
            QFile source(clips.first());
            QFile head(broken);
            QVERIFY(source.open(QIODevice::ReadOnly) && head.open(QIODevice::WriteOnly));
            head.write(source.read(source.size() / 8));
        }
        clips.insert(2, broken);

        const QString jobLog = folder.filePath(u"jobs.log"_s);
        QProcess run;
        run.setProcessEnvironment(program.Environment());
        run.start(parallel,
            QStringList { u"-j2"_s, u"--joblog"_s, jobLog, program.Path(), u"--convert"_s, u"--json"_s,
                u"{}"_s, u":::"_s }
                + clips);
        QVERIFY(run.waitForFinished(150000));
        // parallel's own exit code: the number of jobs that failed.
        QCOMPARE(run.exitCode(), 1);

        QString badLine;
        const QList<QJsonObject> events = JsonEvents(run.readAllStandardOutput(), &badLine);
        QVERIFY2(!events.isEmpty(), qPrintable(badLine));
        for (const QString &clip : clips) {
            const QJsonObject end = EndOf(events, clip);
            const QString output = clip.left(clip.lastIndexOf(u'.')) + u".3gp"_s;
            if (clip == broken) {
                QCOMPARE(end.value(u"event"_s).toString(), u"failed"_s);
                QVERIFY(!end.value(u"reason"_s).toString().isEmpty());
                QVERIFY(!QFile::exists(output));
            } else {
                QVERIFY2(end.value(u"event"_s) == u"converted"_s, qPrintable(clip));
                QVERIFY2(QFileInfo(output).size() > 0, qPrintable(output));
            }
        }

        // The job log: one line per file, exit code 1 for the broken one
        // only. Columns: Seq Host Starttime JobRuntime Send Receive Exitval
        // Signal Command.
        QFile log(jobLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines
            = QString::fromLocal8Bit(log.readAll()).split(u'\n', Qt::SkipEmptyParts).mid(1);
        QCOMPARE(lines.size(), clips.size());
        for (const QString &line : lines) {
            const QStringList columns = line.split(u'\t');
            QVERIFY2(columns.size() >= 9, qPrintable(line));
            const bool isBroken = columns.at(8).endsWith(broken);
            QCOMPARE(columns.at(6), isBroken ? u"1"_s : u"0"_s);
        }
    }
};

QTEST_GUILESS_MAIN(TestConvertParallel)
#include "tst_convertparallel.moc"
