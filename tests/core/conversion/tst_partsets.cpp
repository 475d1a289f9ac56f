// The files of a batch converted in parts: the parts' names, their order,
// and what becomes of their work files when all convert, when one fails,
// when the batch stops, and when a name is taken meanwhile.
#include "core/conversion/partsets.h"
#include "support/filesunder.h"

#include <memory>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
using TState = TPartSets::TOutcome::TState;

TXMLProfileType Profile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(u"catalogue.xml"_s);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("<?xml version=\"1.0\"?><ProfilesDef version=\"1.0\"><Kinds KindName=\"3GP\"><Profile>"
                   "<Name>P</Name></Profile></Kinds></ProfilesDef>");
    file.close();
    return *FindProfile(LoadProfilesDef(path), u"P"_s);
}

// A converted part: its work file, written.
TWorkFile Converted(const QString &output, const QByteArray &bytes)
{
    int error = 0;
    TWorkFile work = TWorkFile::CreateFor(output, &error);
    QFile file(work.Path());
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return work;
}

QByteArray ContentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestPartSets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
    }

    void partNames_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("second");
        QTest::newRow("plain") << u"/v/clip.avi"_s << u"/v/clip (2 of 3).3gp"_s;
        QTest::newRow("blanks, quotes, a leading minus")
            << u"/v/-a \"b\" c.wmv"_s << u"/v/-a \"b\" c (2 of 3).3gp"_s;
        QTest::newRow("no extension") << u"/v/clip"_s << u"/v/clip (2 of 3).3gp"_s;
        QTest::newRow("non-ASCII") << u"/v/\u00e9t\u00e9.mp4"_s << u"/v/\u00e9t\u00e9 (2 of 3).3gp"_s;
    }
    void partNames()
    {
        QFETCH(QString, input);
        QFETCH(QString, second);
        QCOMPARE(TPartSets::PartOutput(input, 2, 3), second);
        QCOMPARE(TPartSets::PartOutputs(input, 3).at(1), second);
        QCOMPARE(TPartSets::PartOutputs(input, 3).size(), 3);
    }

    // Every part converted: they take their names together, in order, once
    // the last has ended, whichever order they ended in.
    void allConverted()
    {
        TPartSets sets;
        const TFileItem item = MakeFileItem(m_folder->filePath(u"a b.avi"_s));
        sets.Add(4, item, Profile(*m_folder), { { 0, 10 }, { 10, 20 }, { 20, std::nullopt } }, false);
        QList<TPartSets::TPart> parts;
        while (sets.HasWaiting())
            parts.append(sets.TakeNext());
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts.at(2).Part, 3);
        QCOMPARE(parts.at(2).Range, (TTimeRange { 20, std::nullopt }));
        QCOMPARE(parts.at(0).Output, m_folder->filePath(u"a b (1 of 3).3gp"_s));

        QCOMPARE(
            sets.PartEnded(4, 2, TJobState::Converted, {}, false, Converted(parts.at(1).Output, "two")).State,
            TState::Open);
        QCOMPARE(sets.PartEnded(4, 3, TJobState::Converted, {}, false, Converted(parts.at(2).Output, "three"))
                     .State,
            TState::Open);
        // Nothing under a real name until all have ended.
        QVERIFY(!QFile::exists(parts.at(1).Output));
        const TPartSets::TOutcome last
            = sets.PartEnded(4, 1, TJobState::Converted, {}, false, Converted(parts.at(0).Output, "one"));
        QCOMPARE(last.State, TState::Converted);
        QCOMPARE(last.Outputs, (QStringList { parts.at(0).Output, parts.at(1).Output, parts.at(2).Output }));
        QCOMPARE(ContentOf(parts.at(2).Output), QByteArray("three"));
        QCOMPARE(last.Reason, u"3 parts: a b (1 of 3).3gp \u2026 a b (3 of 3).3gp"_s);
        QVERIFY(!sets.IsOpen(4));
        QCOMPARE(FilesUnder(m_folder->path()).size(), 4);
    }

    // One part fails: the parts that wait never start, the others are to
    // be stopped, and once they have ended nothing of the file is left.
    void onePartFails()
    {
        TPartSets sets;
        const TFileItem item = MakeFileItem(m_folder->filePath(u"f.avi"_s));
        sets.Add(0, item, Profile(*m_folder), { { 0, 10 }, { 10, 20 }, { 20, 30 } }, false);
        const TPartSets::TPart first = sets.TakeNext();
        sets.TakeNext();
        QCOMPARE(sets.PartEnded(0, 1, TJobState::Converted, {}, false, Converted(first.Output, "one")).State,
            TState::Open);
        const TPartSets::TOutcome failing
            = sets.PartEnded(0, 2, TJobState::Failed, u"the output has no video"_s, false, {});
        // No other part runs: the file's verdict at once.
        QCOMPARE(failing.State, TState::Failed);
        QVERIFY(!sets.HasWaiting());
        QCOMPARE(failing.Reason, u"part 2 of 3: the output has no video"_s);
        QVERIFY(!sets.IsOpen(0));
        QCOMPARE(FilesUnder(m_folder->path()), QStringList { u"catalogue.xml"_s });
    }

    // A part kept without its check is kept: the file is converted, not
    // checked.
    void uncheckedPart()
    {
        TPartSets sets;
        sets.Add(2, MakeFileItem(m_folder->filePath(u"k.avi"_s)), Profile(*m_folder),
            { { 0, 10 }, { 10, 20 } }, false);
        const TPartSets::TPart first = sets.TakeNext();
        const TPartSets::TPart second = sets.TakeNext();
        sets.PartEnded(
            2, 1, TJobState::Unchecked, u"its check took too long"_s, false, Converted(first.Output, "1"));
        const TPartSets::TOutcome over
            = sets.PartEnded(2, 2, TJobState::Converted, {}, false, Converted(second.Output, "2"));
        QCOMPARE(over.State, TState::Converted);
        QVERIFY(over.Unchecked);
        QVERIFY(QFile::exists(first.Output) && QFile::exists(second.Output));
    }

    // A failure while another part still runs: that one is to be stopped,
    // and the file's verdict comes when it has ended; a part that converts
    // after the failure is not kept.
    void failureWaitsForTheOthers()
    {
        TPartSets sets;
        const TFileItem item = MakeFileItem(m_folder->filePath(u"g.avi"_s));
        sets.Add(1, item, Profile(*m_folder), { { 0, 10 }, { 10, 20 } }, false);
        const TPartSets::TPart first = sets.TakeNext();
        sets.TakeNext();
        // The failure says nothing against the input (say, its size): the
        // file's verdict says so, whatever the later part says.
        QCOMPARE(sets.PartEnded(1, 2, TJobState::Failed, u"stalled"_s, true, {}).State, TState::Failing);
        QVERIFY(sets.IsOpen(1));
        const TPartSets::TOutcome over
            = sets.PartEnded(1, 1, TJobState::Converted, {}, false, Converted(first.Output, "late"));
        QCOMPARE(over.State, TState::Failed);
        QCOMPARE(over.Reason, u"part 2 of 2: stalled"_s);
        QVERIFY(over.NotTheInput);
        QCOMPARE(FilesUnder(m_folder->path()), QStringList { u"catalogue.xml"_s });
    }

    // Stop: the parts that wait are dropped; a file none of whose parts
    // runs is over at once, one whose part runs ends stopped with it.
    void stopped()
    {
        TPartSets sets;
        const TXMLProfileType profile = Profile(*m_folder);
        sets.Add(0, MakeFileItem(m_folder->filePath(u"h.avi"_s)), profile, { { 0, 10 }, { 10, 20 } }, false);
        sets.Add(1, MakeFileItem(m_folder->filePath(u"i.avi"_s)), profile, { { 0, 10 }, { 10, 20 } }, false);
        const TPartSets::TPart running = sets.TakeNext();
        QCOMPARE(sets.DropWaiting(), QList<int> { 1 });
        QVERIFY(!sets.HasWaiting());
        const TPartSets::TOutcome over = sets.PartEnded(
            0, 1, TJobState::Converted, {}, false, Converted(running.Output, "done before the stop"));
        QCOMPARE(over.State, TState::Stopped);
        QCOMPARE(FilesUnder(m_folder->path()), QStringList { u"catalogue.xml"_s });
    }

    // A name taken while the parts converted: not replaced, the file fails,
    // and the parts already in their places go again; what the user put
    // there stays.
    void nameTakenMeanwhile()
    {
        TPartSets sets;
        const TFileItem item = MakeFileItem(m_folder->filePath(u"j.avi"_s));
        sets.Add(0, item, Profile(*m_folder), { { 0, 10 }, { 10, 20 } }, false);
        const TPartSets::TPart first = sets.TakeNext();
        const TPartSets::TPart second = sets.TakeNext();
        QVERIFY(sets.PartEnded(0, 1, TJobState::Converted, {}, false, Converted(first.Output, "one")).State
            == TState::Open);
        {
            QFile users(second.Output);
            QVERIFY(users.open(QIODevice::WriteOnly));
            users.write("the user's");
        }
        const TPartSets::TOutcome over
            = sets.PartEnded(0, 2, TJobState::Converted, {}, false, Converted(second.Output, "two"));
        QCOMPARE(over.State, TState::Failed);
        QCOMPARE(over.Reason, u"j (2 of 2).3gp appeared while it was converted, and was not replaced"_s);
        QVERIFY(over.NotTheInput);
        QVERIFY(!QFile::exists(first.Output));
        QCOMPARE(ContentOf(second.Output), QByteArray("the user's"));
        QStringList left = FilesUnder(m_folder->path());
        left.sort();
        QCOMPARE(left, (QStringList { u"catalogue.xml"_s, u"j (2 of 2).3gp"_s }));
    }

private:
    // Each test's own folder.
    std::unique_ptr<QTemporaryDir> m_folder;
};

QTEST_GUILESS_MAIN(TestPartSets)
#include "tst_partsets.moc"
