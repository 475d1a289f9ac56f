// A batch that survives the program: the window keeps the running batch's
// journal, removes it when the batch ends however it ends, and at the next
// start after a crash offers the files that were not converted yet.
#include "app/formmain.h"
#include "app/startup.h"
#include "base/programdir.h"
#include "core/conversion/batchdriver.h"
#include "core/journal/batchjournal.h"
#include "core/media/mediaquery.h"
#include "core/profiles/convertprofiles.h"
#include "core/profiles/encodercommandline.h"
#include "session/batchsession.h"
#include "support/mediaclips.h"
#include "support/programfolder.h"
#include "support/scripteddialogs.h"
#include "support/testform.h"
#include "widgets/fileinfo/framfileinfo.h"
#include "widgets/filelist/filelistview.h"
#include "widgets/ui/realbutton.h"

#include <csignal>
#include <memory>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
const QString restoreQuestion = u"Restore the"_s;
const QString allDone = u"All work has been done!"_s;

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int CountShown(const ScriptedDialogs &dialogs, const QString &part)
{
    return int(std::count_if(dialogs.shown().begin(), dialogs.shown().end(),
        [&part](const ScriptedDialogs::Shown &shown) { return shown.text.contains(part); }));
}

// The picture size of a video, as the system's probe reads it.
QString FrameSizeOf(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral(ORVENTO_FFPROBE),
        { u"-v"_s, u"error"_s, u"-select_streams"_s, u"v:0"_s, u"-show_entries"_s, u"stream=width,height"_s,
            u"-of"_s, u"csv=s=x:p=0"_s, path });
    probe.waitForFinished(30000);
    return QString::fromLatin1(probe.readAllStandardOutput().trimmed());
}

QByteArray ContentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// A work file of `output` as a killed run leaves it: there, and held by
// nobody; its record as the journal has it.
TWorkFileRecord LeftWorkFile(const QString &output)
{
    int error = 0;
    TWorkFile work = TWorkFile::CreateFor(output, &error);
    const TWorkFileRecord record = work.Record();
    // A second name (a hard link) keeps the file when the object lets go
    // of its own.
    const QString kept = record.Path + u".kept"_s;
    if (::link(QFile::encodeName(record.Path).constData(), QFile::encodeName(kept).constData()) != 0)
        return {};
    work.Remove();
    return QFile::rename(kept, record.Path) && WriteFile(record.Path, "unfinished") ? record
                                                                                    : TWorkFileRecord();
}

// The record of whatever `path` is, as a hand-edited journal could give it.
TWorkFileRecord IdentityRecord(const QString &path)
{
    const std::optional<TFileIdentity> identity = LookUpFile(path);
    return identity ? TWorkFileRecord { path, identity->device, identity->inode } : TWorkFileRecord();
}

QStringList ListedFiles(TFormMain &form)
{
    QStringList files;
    for (int row = 0; row < form.TntListFiles()->Count(); ++row)
        files << form.TntListFiles()->Item(row).FullPath();
    return files;
}
} // namespace

class TestFormRestore : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TFormMain> makeForm() { return MakeTestForm(); }
    QString clip(const QString &name) const { return m_clips.filePath(name); }
    QString profileOf(int index) const { return m_profiles.value(index); }

    QTemporaryDir m_clips;
    QTemporaryDir m_userData;
    std::unique_ptr<QTemporaryDir> m_program;
    QStringList m_profiles;

private Q_SLOTS:
    void initTestCase()
    {
        PrepareApplication();
        SetMediaInfoHelperPath(QStringLiteral(ORVENTO_MEDIAINFO_HELPER));
        QVERIFY(m_userData.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_userData.path()));
        QVERIFY(m_clips.isValid());
        QString error;
        QVERIFY2(MediaClips::make(clip(u"a.avi"_s), MediaClips::Kind::Avi, 1, &error), qPrintable(error));
        // Long enough to be killed mid-file.
        QVERIFY2(MediaClips::makeBusy(clip(u"long.avi"_s), &error), qPrintable(error));
    }
    void init()
    {
        m_program = std::make_unique<QTemporaryDir>();
        QVERIFY(MakeProgramFolder(*m_program));
        m_profiles = ConvertibleProfileNames();
        QVERIFY(m_profiles.size() >= 2);
        QVERIFY(BatchJournalFile().startsWith(m_userData.path()));
        RemoveBatchJournal(BatchJournalFile());
    }
    void cleanup()
    {
        RemoveBatchJournal(BatchJournalFile());
        SetProgramDirectory(QString());
        m_program.reset();
    }

    // While the batch runs its journal lists every row with its state and
    // profile; the batch's end (its report, or Stop) removes it.
    void journalWhileTheBatchRuns_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("to its report") << false;
        QTest::newRow("Stop") << true;
    }
    void journalWhileTheBatchRuns()
    {
        QFETCH(bool, stop);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString first = work.filePath(u"first.avi"_s);
        const QString second = work.filePath(u"second.avi"_s);
        QVERIFY(QFile::copy(clip(u"long.avi"_s), first));
        QVERIFY(QFile::copy(clip(u"a.avi"_s), second));
        ScriptedDialogs dialogs;
        dialogs.answer(IDYES); // Stop's question
        const auto form = makeForm();
        form->AddFiles({ first, second });
        QVERIFY(QTest::qWaitFor([&form] { return !form->IsAddingFiles(); }, 60000));
        form->RealButton(4)->click();
        QVERIFY(form->BatchDriver().IsEncoding());

        // Written once the step that changed the rows is over.
        QTRY_COMPARE_WITH_TIMEOUT(
            ReadBatchJournal(BatchJournalFile()).Result, TJournalReading::TResult::Read, 10000);
        const TJournalReading reading = ReadBatchJournal(BatchJournalFile());
        QCOMPARE(reading.Rows.size(), 2);
        QCOMPARE(reading.Rows.at(0).File, first);
        QCOMPARE(reading.Rows.at(0).State, TJobState::Converting);
        QVERIFY(reading.Rows.at(0).Started.isValid());
        const QString startedWith = form->FrameFileinfo()->ChosenProfile();
        QCOMPARE(reading.Rows.at(0).Profile, startedWith);
        // The file its encoder writes, the one a restore may delete.
        const TWorkFileRecord record = reading.Rows.at(0).Work;
        QVERIFY(TWorkFile::IsWorkFileName(record.Path));
        QCOMPARE(QFileInfo(record.Path).absolutePath(), work.path());
        QVERIFY(QFileInfo(record.Path).isFile());
        QCOMPARE(reading.Rows.at(1).State, TJobState::Waiting);
        QVERIFY(reading.Rows.at(1).Work.IsEmpty());
        // Another profile chosen meanwhile: the converting row keeps the one
        // it started with, the waiting row takes the new one.
        const QString other = m_profiles.first() == startedWith ? m_profiles.at(1) : m_profiles.first();
        QVERIFY(form->FrameFileinfo()->SelectProfile(other));
        form->Session().SetRowState(1, TJobState::Waiting, QString());
        form->Session().FlushJournal();
        const TJournalReading rewritten = ReadBatchJournal(BatchJournalFile());
        QCOMPARE(rewritten.Rows.at(0).Profile, startedWith);
        QCOMPARE(rewritten.Rows.at(1).Profile, other);

        if (stop) {
            form->RealButton(5)->click();
            QVERIFY(QTest::qWaitFor(
                [&form] { return form->BatchDriver().Phase() == TBatchDriver::TPhase::Idle; }, 60000));
        } else {
            QVERIFY(QTest::qWaitFor([&dialogs] { return CountShown(dialogs, allDone) > 0; }, 120000));
        }
        QCOMPARE(ReadBatchJournal(BatchJournalFile()).Result, TJournalReading::TResult::None);
    }

    // A journal left by a batch the program did not live to end: the files
    // not converted yet come back in order with their profiles, a file gone
    // since is named and left out, the work file of the file that was
    // converting is deleted, and the journal goes, whatever the answer.
    void restoreOnStart_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes") << int(IDYES);
        QTest::newRow("No") << int(IDNO);
    }
    void restoreOnStart()
    {
        QFETCH(int, answer);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString done = work.filePath(u"done.avi"_s);
        const QString busy = work.filePath(u"busy.avi"_s);
        const QString waiting = work.filePath(u"waiting.avi"_s);
        const QString gone = work.filePath(u"gone.avi"_s);
        for (const QString &file : { done, busy, waiting })
            QVERIFY(QFile::copy(clip(u"a.avi"_s), file));
        const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-5);
        QVERIFY(WriteFile(OutputPathFor(done), "finished"));
        const TWorkFileRecord unfinished = LeftWorkFile(OutputPathFor(busy));
        QVERIFY(!unfinished.IsEmpty());
        SaveBatchJournal(BatchJournalFile(),
            { { done, profileOf(0), TJobState::Converted, started.addSecs(-10), {}, {}, {} },
                { busy, profileOf(1), TJobState::Converting, started, unfinished, {}, {} },
                { waiting, profileOf(1), TJobState::Waiting, {}, {}, TTimeRange { 0.5, 1.5 },
                    TTooLong::Split },
                { gone, profileOf(0), TJobState::Waiting, {}, {}, {}, {} } });

        ScriptedDialogs dialogs;
        dialogs.answer(answer);
        const auto form = makeForm();
        QVERIFY(QTest::qWaitFor([&dialogs] { return CountShown(dialogs, restoreQuestion) > 0; }, 10000));
        QCOMPARE(dialogs.shown().first().text,
            u"Orvento ended while it was converting files.\r\n\r\nRestore the 3 file(s) that were not "
            u"converted "
            u"yet?"_s);
        QCOMPARE(dialogs.shown().first().flags, unsigned(MB_YESNO | MB_ICONQUESTION));
        QVERIFY(!QFileInfo::exists(unfinished.Path));
        QVERIFY(QFile::exists(OutputPathFor(done)));
        QCOMPARE(ReadBatchJournal(BatchJournalFile()).Result, TJournalReading::TResult::None);
        if (answer != IDYES) {
            QCOMPARE(form->TntListFiles()->Count(), 0);
            QCOMPARE(dialogs.shown().size(), 1);
            return;
        }
        QCOMPARE(ListedFiles(*form), (QStringList { busy, waiting }));
        QCOMPARE(form->TntListFiles()->Item(0).Profile, profileOf(1));
        // A row's own range and choice for a clip too long come back too.
        QCOMPARE(form->TntListFiles()->Item(1).Range, std::optional<TTimeRange>(TTimeRange { 0.5, 1.5 }));
        QCOMPARE(form->TntListFiles()->Item(1).TooLong, std::optional<TTooLong>(TTooLong::Split));
        QCOMPARE(CountShown(dialogs, gone), 1);

        // Go converts them with their own profile, whatever the panel shows.
        QVERIFY(form->FrameFileinfo()->SelectProfile(profileOf(0)));
        form->RealButton(4)->click();
        QVERIFY(QTest::qWaitFor([&dialogs] { return CountShown(dialogs, allDone) > 0; }, 120000));
        QCOMPARE(FrameSizeOf(OutputPathFor(busy)), u"176x144"_s);
        QVERIFY(profileOf(1).contains(u"176x144"_s));
    }

    // The restore deletes what the killed encoder was writing and nothing
    // else: not an output made since (the same file converted again from a
    // terminal), not one a hand-edited journal says started long ago, not a
    // real output or an input that the journal names as its work file, and
    // not a work file that is another file by now.
    void restoreDeletesOnlyTheKilledEncodersFile()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString again = work.filePath(u"again.avi"_s);
        const QString past = work.filePath(u"past.avi"_s);
        const QString important = work.filePath(u"important.avi"_s);
        const QString input = work.filePath(u"input.avi"_s);
        const QString replaced = work.filePath(u"replaced.avi"_s);
        for (const QString &file : { again, past, important, input, replaced })
            QVERIFY(QFile::copy(clip(u"a.avi"_s), file));
        // Converted again since, complete; the killed run's work file was
        // swept by that conversion.
        const TWorkFileRecord swept = LeftWorkFile(OutputPathFor(again));
        QVERIFY(QFile::remove(swept.Path));
        QVERIFY(WriteFile(OutputPathFor(again), "converted later, complete"));
        QVERIFY(WriteFile(OutputPathFor(past), "made in 2000"));
        QVERIFY(WriteFile(OutputPathFor(important), "important"));
        const TWorkFileRecord otherFile = LeftWorkFile(OutputPathFor(replaced));
        QVERIFY(QFile::remove(otherFile.Path));
        QVERIFY(WriteFile(otherFile.Path, "another file under that name"));
        const QDateTime longAgo(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
        SaveBatchJournal(BatchJournalFile(),
            { { again, profileOf(0), TJobState::Converting, longAgo, swept, {}, {} },
                { past, profileOf(0), TJobState::Converting, longAgo, {}, {}, {} },
                { important, profileOf(0), TJobState::Converting, longAgo,
                    IdentityRecord(OutputPathFor(important)), {}, {} },
                { input, profileOf(0), TJobState::Converting, longAgo, IdentityRecord(input), {}, {} },
                { replaced, profileOf(0), TJobState::Converting, longAgo, otherFile, {}, {} } });

        ScriptedDialogs dialogs;
        dialogs.answer(IDNO);
        const auto form = makeForm();
        QVERIFY(QTest::qWaitFor([&dialogs] { return CountShown(dialogs, restoreQuestion) > 0; }, 10000));
        QCOMPARE(ReadBatchJournal(BatchJournalFile()).Result, TJournalReading::TResult::None);
        QCOMPARE(ContentOf(OutputPathFor(again)), QByteArray("converted later, complete"));
        QCOMPARE(ContentOf(OutputPathFor(past)), QByteArray("made in 2000"));
        QCOMPARE(ContentOf(OutputPathFor(important)), QByteArray("important"));
        QCOMPARE(ContentOf(otherFile.Path), QByteArray("another file under that name"));
        for (const QString &file : { again, past, important, input, replaced })
            QVERIFY(QFileInfo(file).size() > 0);
    }

    // An unplugged stick takes thousands of files with it: the message
    // names ten and says how many more.
    void goneFilesAreNamedAtMostTen()
    {
        QList<TJournalRow> rows;
        for (int i = 1; i <= 5000; ++i)
            rows.append({ u"/nonexistent/stick/clip %1.avi"_s.arg(i), profileOf(0), TJobState::Waiting, {},
                {}, {}, {} });
        SaveBatchJournal(BatchJournalFile(), rows);
        ScriptedDialogs dialogs;
        dialogs.answer(IDYES);
        const auto form = makeForm();
        QVERIFY(QTest::qWaitFor([&dialogs] { return dialogs.shown().size() >= 2; }, 30000));
        const QString message = dialogs.shown().at(1).text;
        QVERIFY2(message.startsWith(u"These files are gone and were left out:"_s), qPrintable(message));
        QVERIFY(message.contains(u"/nonexistent/stick/clip 10.avi"_s));
        QVERIFY(!message.contains(u"/nonexistent/stick/clip 11.avi"_s));
        QVERIFY2(message.endsWith(u"and 4990 more"_s), qPrintable(message.right(40)));
        QCOMPARE(form->TntListFiles()->Count(), 0);
    }

    // A journal that cannot be read is set aside with a message, and the
    // window starts as ever.
    void brokenJournal()
    {
        QDir().mkpath(QFileInfo(BatchJournalFile()).absolutePath());
        const QByteArray truncated = "{\"format\":\"orvento-batch\",\"version\":1,\"rows\":[{\"fi";
        QVERIFY(WriteFile(BatchJournalFile(), truncated));
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QVERIFY(QTest::qWaitFor([&dialogs] { return !dialogs.shown().isEmpty(); }, 10000));
        QVERIFY2(dialogs.shown().first().text.contains(u"cannot be read"_s),
            qPrintable(dialogs.shown().first().text));
        QVERIFY(dialogs.shown().first().text.contains(BatchJournalFile() + u".broken"_s));
        QCOMPARE(ReadBatchJournal(BatchJournalFile()).Result, TJournalReading::TResult::None);
        QVERIFY(QFile::exists(BatchJournalFile() + u".broken"_s));
        QCOMPARE(form->TntListFiles()->Count(), 0);
        QVERIFY(form->RealButton(4)->isEnabled());
    }

    // The real thing: a window killed with SIGKILL mid-batch; the next start
    // restores its files, and Go converts them.
    void killedMidBatch()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString first = work.filePath(u"first.avi"_s);
        const QString second = work.filePath(u"second.avi"_s);
        QVERIFY(QFile::copy(clip(u"long.avi"_s), first));
        QVERIFY(QFile::copy(clip(u"a.avi"_s), second));

        // The helper's own data file, named after it as the program's is.
        QVERIFY(WriteFile(m_program->filePath(u"helper_windowbatch.dat"_s), QByteArray()));
        QProcess window;
        window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window.start(QStringLiteral(HELPER_WINDOWBATCH), { m_program->path() + u'/', first, second });
        QVERIFY(window.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        TWorkFileRecord killed;
        const auto converting = [&] {
            const TJournalReading reading = ReadBatchJournal(BatchJournalFile());
            if (reading.Result != TJournalReading::TResult::Read || reading.Rows.isEmpty())
                return false;
            killed = reading.Rows.first().Work;
            return reading.Rows.first().State == TJobState::Converting && !killed.IsEmpty()
                && QFileInfo(killed.Path).size() > 0;
        };
        while (!converting() && window.state() == QProcess::Running && waited.elapsed() < 60000)
            QTest::qWait(20);
        QVERIFY(converting());
        QVERIFY(::kill(pid_t(window.processId()), SIGKILL) == 0);
        QVERIFY(window.waitForFinished(10000));
        QCOMPARE(window.exitStatus(), QProcess::CrashExit);
        QCOMPARE(ReadBatchJournal(BatchJournalFile()).Result, TJournalReading::TResult::Read);

        ScriptedDialogs dialogs;
        dialogs.answer(IDYES);
        const auto form = makeForm();
        QVERIFY(QTest::qWaitFor([&dialogs] { return CountShown(dialogs, restoreQuestion) > 0; }, 10000));
        QCOMPARE(ListedFiles(*form), (QStringList { first, second }));
        // What the killed encoder left is gone; nothing else was touched,
        // and nothing was ever under the output's name.
        QVERIFY(!QFileInfo::exists(killed.Path));
        QVERIFY(!QFile::exists(OutputPathFor(first)));
        QVERIFY(QFile::exists(first));
        form->RealButton(4)->click();
        QVERIFY(QTest::qWaitFor([&dialogs] { return CountShown(dialogs, allDone) > 0; }, 120000));
        QVERIFY(QFileInfo(OutputPathFor(first)).size() > 0);
        QVERIFY(QFileInfo(OutputPathFor(second)).size() > 0);
        QCOMPARE(ReadBatchJournal(BatchJournalFile()).Result, TJournalReading::TResult::None);
    }
};

QTEST_MAIN(TestFormRestore)
#include "tst_formrestore.moc"
