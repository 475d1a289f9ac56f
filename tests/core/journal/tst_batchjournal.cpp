// The journal of a running batch: what is written reads back the same, and
// a journal that is broken in any way reads as broken, with a reason, and
// is set aside so that it never stops a start again.
#include "core/journal/batchjournal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using TResult = TJournalReading::TResult;

Q_DECLARE_METATYPE(TResult)

namespace {
// Six rows, one for each of six different states, so the tests can tell which states a restore
// keeps. The values are fixed, so a second call builds an equal list and serves as the expected
// one. A row added here also changes what rowsToRestore() must list.
QList<TJournalRow> SampleRows()
{
    // The 123 milliseconds make the comparison fail if the journal keeps whole seconds only; the
    // second row's start, for example, must come back as 19:00:05.123.
    const QDateTime started = QDateTime(QDate(2026, 12, 17), QTime(19, 0, 0, 123), Qt::UTC);
    // The names carry a quote, a line feed and Cyrillic letters, which JSON must escape or encode.
    // 9007199254740993 is 2^53 + 1, which a double would round to ...992, and 18446744073709551557
    // does not fit a signed 64-bit integer either. The ranges cover both an end that is set and
    // one left open.
    return {
        { u"/v/done.avi"_s, u"H.263 176x144, 15 fps, AAC mono 8 kHz"_s, TJobState::Converted, started, {}, {},
            {} },
        { u"/v/quote\".avi"_s, u"MPEG-4 320x240, 15 fps, AAC stereo 22 kHz"_s, TJobState::Converting,
            started.addSecs(5),
            // Device and inode past what a JSON number holds exactly.
            { u"/v/.quote\".3gp.orvento-Ab12Cd"_s, 18446744073709551557ULL, 9007199254740993ULL,
                1797565070059358824LL },
            TTimeRange { 10.5, 90.25 }, TTooLong::Split },
        { u"/v/новый\nfile.avi"_s, u"Q"_s, TJobState::Waiting, QDateTime(), {},
            TTimeRange { 30, std::nullopt }, TTooLong::Trim },
        { u"/v/bad.avi"_s, u"Q"_s, TJobState::Failed, started.addSecs(2), {}, {}, TTooLong::Fail },
        { u"/v/slow.avi"_s, u"Q"_s, TJobState::Unchecked, started.addSecs(3), {}, {}, {} },
        { u"/v/left.avi"_s, QString(), TJobState::None, QDateTime(), {}, {}, {} },
    };
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    // The file closes when this object goes out of scope, so the bytes are on disk before the
    // caller reads them. Opening for writing alone also empties a file that was there.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
} // namespace

class TestBatchJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The folder is made when missing.
        const QString file = folder.filePath(u"deeper/batch.json"_s);
        // Here even the folder is missing, and that still counts as no journal, not as a broken
        // one. The check has to precede the first save, which makes the folder.
        QCOMPARE(ReadBatchJournal(file).Result, TResult::None);
        SaveBatchJournal(file, SampleRows());
        const TJournalReading reading = ReadBatchJournal(file);
        QCOMPARE(reading.Result, TResult::Read);
        QCOMPARE(reading.Rows, SampleRows());
        // Replaced whole, nothing left of the longer list.
        SaveBatchJournal(file, SampleRows().mid(0, 1));
        // Six rows are followed by one: bytes left over from the longer journal would follow the
        // closing brace and make it unreadable.
        QCOMPARE(ReadBatchJournal(file).Rows, SampleRows().mid(0, 1));
        // A visible temporary or backup file left by either save would show up in this list.
        QCOMPARE(QDir(folder.filePath(u"deeper"_s)).entryList(QDir::Files), QStringList { u"batch.json"_s });
        RemoveBatchJournal(file);
        QCOMPARE(ReadBatchJournal(file).Result, TResult::None);
    }

    // What a restore puts back: the files whose encoder had not ended.
    void rowsToRestore()
    {
        // Converting, Waiting and None are kept; Converted, Failed and Unchecked are dropped. The
        // kept rows stay in their order.
        const QList<TJournalRow> rows = RowsToRestore(SampleRows());
        QStringList files;
        for (const TJournalRow &row : rows)
            files << row.File;
        QCOMPARE(files, (QStringList { u"/v/quote\".avi"_s, u"/v/новый\nfile.avi"_s, u"/v/left.avi"_s }));
        // The rest of the row must come along with the name. Taking the first row is possible
        // because the comparison above has already ended the test if the list were empty.
        QCOMPARE(rows.first().Profile, u"MPEG-4 320x240, 15 fps, AAC stereo 22 kHz"_s);
    }

    // Qt Test runs this before broken() and then calls broken() once per row. The reason is only a
    // fragment that the real message must contain, so the wording around it may change.
    void broken_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QByteArray whole;
        {
            // A real journal supplies the bytes to cut. The block closes the file and removes its
            // folder before the rows are added.
            QTemporaryDir folder;
            SaveBatchJournal(folder.filePath(u"j"_s), SampleRows());
            QFile file(folder.filePath(u"j"_s));
            QVERIFY(file.open(QIODevice::ReadOnly));
            whole = file.readAll();
        }
        QTest::newRow("empty") << QByteArray() << u"not complete JSON"_s;
        // The journal is one JSON object, so its first half lacks the closing brace and cannot
        // parse.
        QTest::newRow("truncated") << whole.left(whole.size() / 2) << u"not complete JSON"_s;
        // The length is passed because the text starts with a NUL, where a constructor without a
        // length would stop and give an empty array. Twelve is the eleven characters plus the
        // terminating NUL.
        QTest::newRow("garbage") << QByteArray("\x00\xff\xfe garbage", 12) << u"not complete JSON"_s;
        QTest::newRow("an array") << "[1,2,3]"_ba << u"not a batch journal"_s;
        QTest::newRow("another format")
            << R"({"format":"something","version":1,"rows":[]})"_ba << u"not a batch journal"_s;
        QTest::newRow("another version")
            << R"({"format":"orvento-batch","version":2,"rows":[]})"_ba << u"another version"_s;
        QTest::newRow("no rows") << R"({"format":"orvento-batch","version":1})"_ba << u"no list"_s;
        // From here on the format, version and list are right and the single row is at fault; one
        // such row makes the whole journal broken.
        QTest::newRow("row without file")
            << R"({"format":"orvento-batch","version":1,"rows":[{"profile":"Q","state":"waiting"}]})"_ba
            << u"cannot be read"_s;
        QTest::newRow("unknown state")
            << R"({"format":"orvento-batch","version":1,"rows":[{"file":"/v/a.avi","state":"flying"}]})"_ba
            << u"cannot be read"_s;
        // The two raw strings join into one literal before the suffix applies, so the JSON has no
        // break between them.
        QTest::newRow("bad start time")
            << R"({"format":"orvento-batch","version":1,"rows":[{"file":"/v/a.avi",)"
               R"("state":"converting","started":"yesterday"}]})"_ba
            << u"cannot be read"_s;
        QTest::newRow("work file without identity")
            << R"({"format":"orvento-batch","version":1,"rows":[{"file":"/v/a.avi",)"
               R"("state":"converting","work":{"path":"/v/.a.3gp.orvento-Ab12Cd"}}]})"_ba
            << u"cannot be read"_s;
        // Device and inode as JSON numbers are refused even when as small as 1 and 2, since large
        // ones would lose digits that way.
        QTest::newRow("work file as a number")
            << R"({"format":"orvento-batch","version":1,"rows":[{"file":"/v/a.avi",)"
               R"("state":"converting","work":{"path":"/v/.a.3gp.orvento-Ab12Cd","device":1,"inode":2}}]})"_ba
            << u"cannot be read"_s;
        // Only the end may be left out: SampleRows() has a range with a start of 30 and no end,
        // which reads back.
        QTest::newRow("range without a start")
            << R"({"format":"orvento-batch","version":1,"rows":[{"file":"/v/a.avi","state":"waiting",)"
               R"("range":{"end":10}}]})"_ba
            << u"cannot be read"_s;
        QTest::newRow("range from before the file")
            << R"({"format":"orvento-batch","version":1,"rows":[{"file":"/v/a.avi","state":"waiting",)"
               R"("range":{"start":-1}}]})"_ba
            << u"cannot be read"_s;
        QTest::newRow("range's end as text")
            << R"({"format":"orvento-batch","version":1,"rows":[{"file":"/v/a.avi","state":"waiting",)"
               R"("range":{"start":1,"end":"1:30"}}]})"_ba
            << u"cannot be read"_s;
        QTest::newRow("unknown choice for a clip too long")
            << R"({"format":"orvento-batch","version":1,"rows":[{"file":"/v/a.avi","state":"waiting",)"
               R"("tooLong":"cut"}]})"_ba
            << u"cannot be read"_s;
        QTest::newRow("row not an object")
            << R"({"format":"orvento-batch","version":1,"rows":["/v/a.avi"]})"_ba << u"cannot be read"_s;
    }
    void broken()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(u"batch.json"_s);
        QVERIFY(WriteFile(file, content));
        const TJournalReading reading = ReadBatchJournal(file);
        QCOMPARE(reading.Result, TResult::Broken);
        QVERIFY2(reading.Reason.contains(reason), qPrintable(reading.Reason));
        // No rows are handed out from a broken journal, not even those before the bad one.
        QVERIFY(reading.Rows.isEmpty());

        // Set aside, kept for a look, and the next start finds nothing.
        const QString aside = SetBatchJournalAside(file);
        // The new name is the whole old one plus a suffix: batch.json becomes batch.json.broken in
        // the same folder.
        QCOMPARE(aside, file + u".broken"_s);
        QCOMPARE(ReadBatchJournal(file).Result, TResult::None);
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
    }

    // Something other than a file at the name, and a file that cannot be
    // read, are broken journals; neither is opened for long or hangs.
    void notAFile()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString fifo = folder.filePath(u"fifo.json"_s);
        // Opening a FIFO for reading normally waits for a writer, and there is none here, so a
        // plain open would hang the test.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(ReadBatchJournal(fifo).Result, TResult::Broken);
        // This folder is used again at the end, as a target that a saved file cannot replace.
        const QString dir = folder.filePath(u"dir.json"_s);
        QVERIFY(QDir().mkdir(dir));
        QCOMPARE(ReadBatchJournal(dir).Result, TResult::Broken);
        const QString dangling = folder.filePath(u"dangling.json"_s);
        // QFile::link makes a symbolic link, here to a name that does not exist. The link itself
        // occupies the journal's name, so the result is Broken and not None.
        QVERIFY(QFile::link(folder.filePath(u"nowhere"_s), dangling));
        QCOMPARE(ReadBatchJournal(dangling).Result, TResult::Broken);
        // Root reads a file whatever its permission bits say, so the check would fail for it.
        if (geteuid() != 0) {
            const QString locked = folder.filePath(u"locked.json"_s);
            QVERIFY(WriteFile(locked, "{}"));
            QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
            QCOMPARE(ReadBatchJournal(locked).Result, TResult::Broken);
        }
        // A journal that cannot be written says so.
        QVERIFY_THROWS_EXCEPTION(std::exception, SaveBatchJournal(dir, SampleRows()));
    }
};

// The tests need an event-free core application and no display, hence the main without a GUI. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestBatchJournal)
#include "tst_batchjournal.moc"
