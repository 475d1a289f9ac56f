/*
 * Checks how lines gathered in the global ErrorLog are escaped, saved as Log.txt and loaded again,
 * and which folder that file goes to. The tests share that global list, the program directory and
 * the choice of place, so init() sets them afresh before a test or data row and cleanup() puts the
 * overrides back. Most tests pin the place to a temporary program folder; logLocation() lifts that
 * and lets the folder's rights decide. Expected content is compared as raw bytes, because line
 * ends and encoding are part of what is tested.
 */
#include "base/orventoerror.h"
#include "base/programdir.h"
#include "core/logs/errorlog.h"
#include "settings/fileprobes.h"

#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// A file that cannot be opened gives a marker instead of an empty array, so a missing log is never
// mistaken for an empty one.
QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The checks need a function that returns nothing, as they leave it with a plain return. A failure
// marks the test as failed but ends only this helper, not its caller.
void writeAll(const QString &fileName, const QByteArray &content)
{
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}
} // namespace

class TestErrorLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test knows these two names and calls them around a test function, once per data row, so
    // rows do not see one another's files.
    void init();
    void cleanup();

    void splitLines_data();
    void splitLines();
    void saveWritesEveryLineWithCrLf_data();
    void saveWritesEveryLineWithCrLf();
    void saveReplacesTheWholeFile();
    void savedLinesReadBack();
    void escapeLogLine_data();
    void escapeLogLine();
    void unwritableLogKeepsItsContent();
    void readOnlyLogIsNotReplaced();
    void missingLogCannotBeRead();
    void listOperations();
    void logLocation_data();
    void logLocation();

private:
    // This is the log's path only while the program folder is the chosen place.
    QString logFile() const { return m_dir->filePath(u"Log.txt"_s); }

    // Held by pointer so that init() can make new folders and cleanup() can delete them at a set
    // point, after the overrides that name them are gone.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestErrorLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    // No test reaches the real user's folders.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath(u"data"_s)));
    // Neither the data nor the config folder is created here. logLocation() relies on that to see
    // which of them saving a log brings into being.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath(u"config"_s)));
    SetProgramDirectory(m_dir->path() + u'/');
    // The log's content and failures are tested in the program folder; the
    // place has a test of its own.
    SetUserFilesPlace(TUserFilesPlace::ProgramDirectory);
    // The list outlives the test object's functions; entries of an earlier row would otherwise end
    // up in the next saved file.
    ErrorLog.clear();
}

void TestErrorLog::cleanup()
{
    SetUserFilesPlace(TUserFilesPlace::Decide);
    SetProgramDirectory(QString());
    m_dir.reset();
    m_home.reset();
}

// CR LF, a lone LF and a lone CR each count as one break. A break ends a line and does not start
// another, so a final one adds no empty entry, and text after the last break is still a line.
void TestErrorLog::splitLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList { u"a"_s, u"b"_s };
    QTest::newRow("lone LF, no break at the end") << QByteArray("a\nb") << QStringList { u"a"_s, u"b"_s };
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << QStringList { u"a"_s, u"b"_s };
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd") << QStringList { u"a"_s, u"b"_s, u"c"_s, u"d"_s };
    QTest::newRow("empty line kept") << QByteArray("a\r\n\r\nb") << QStringList { u"a"_s, QString(), u"b"_s };
    // The LF ends "a" and the CR ends an empty line, which gives two entries.
    QTest::newRow("LF then CR is two breaks") << QByteArray("a\n\r") << QStringList { u"a"_s, QString() };
    // The first CR ends "a", then CR LF is taken as a pair and ends one empty line. Counting three
    // breaks would give a third entry.
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\n") << QStringList { u"a"_s, QString() };
    QTest::newRow("only a break") << QByteArray("\n") << QStringList { QString() };
    QTest::newRow("UTF-8") << QByteArray("Vid\xc3\xa9o \xe8\xa7\x86\xe9\xa2\x91.wmv\r\n")
                           << QStringList { u"Vidéo 视频.wmv"_s };
}

void TestErrorLog::splitLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lines);
    QCOMPARE(SplitLogLines(content), lines);
}

void TestErrorLog::saveWritesEveryLineWithCrLf_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("three failures") << QStringList { u"one.wmv"_s, u"two.avi"_s, u"three.mpg"_s }
                                    << QByteArray("one.wmv\r\ntwo.avi\r\nthree.mpg\r\n");
    // No lines give a file of zero bytes, while one empty line gives two bytes. The two cases must
    // stay distinct.
    QTest::newRow("empty list") << QStringList() << QByteArray();
    QTest::newRow("empty line") << QStringList { QString() } << QByteArray("\r\n");
    QTest::newRow("non-ASCII") << QStringList { u"Vidéo 视频.wmv"_s }
                               << QByteArray("Vid\xc3\xa9o \xe8\xa7\x86\xe9\xa2\x91.wmv\r\n");
}

void TestErrorLog::saveWritesEveryLineWithCrLf()
{
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, content);
    for (const QString &line : lines)
        ErrorLog.add(line);
    SaveErrorLog();
    QCOMPARE(readAll(logFile()), content);
    QVERIFY(QFile::exists(logFile()));
}

void TestErrorLog::saveReplacesTheWholeFile()
{
    // The old report is longer than the nine bytes that replace it, so a save that did not cut the
    // file would leave a visible tail.
    writeAll(logFile(), "an old and much longer report\r\nwith two lines\r\n");
    ErrorLog.add(u"new.wmv"_s);
    SaveErrorLog();
    QCOMPARE(readAll(logFile()), QByteArray("new.wmv\r\n"));
    // Saving an empty list must empty the file, not keep the old lines or delete it; a deleted log
    // would read as the marker from readAll().
    ErrorLog.clear();
    SaveErrorLog();
    QCOMPARE(readAll(logFile()), QByteArray());
}

void TestErrorLog::savedLinesReadBack()
{
    // These lines go to the file without passing through ErrorLog. The empty one in the middle
    // must not vanish on the way back.
    const QStringList lines { u"/media/a b.wmv"_s, QString(), u"c\"d.avi"_s };
    SaveLogLines(lines);
    QCOMPARE(LoadLogLines(), lines);
}

void TestErrorLog::escapeLogLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("escaped");
    // Every failed file's name is legal on Linux.
    QTest::newRow("line feed") << u"/v/a\nb.wmv"_s << u"/v/a\\nb.wmv"_s;
    QTest::newRow("carriage return") << u"/v/a\rb.wmv"_s << u"/v/a\\rb.wmv"_s;
    QTest::newRow("CR LF") << u"/v/a\r\nb.wmv"_s << u"/v/a\\r\\nb.wmv"_s;
    QTest::newRow("tab") << u"/v/a\tb.wmv"_s << u"/v/a\\tb.wmv"_s;
    QTest::newRow("break at both ends") << u"\n/v/a.wmv\n"_s << u"\\n/v/a.wmv\\n"_s;
    QTest::newRow("only breaks") << u"\n\n\r"_s << u"\\n\\n\\r"_s;
    QTest::newRow("escape character") << u"/v/\x1b[31mred.wmv"_s << u"/v/\\x1B[31mred.wmv"_s;
    // The literal is split because a hex escape takes as many digits as follow: "\x01b" in one
    // piece would be the single character 0x1B.
    QTest::newRow("first and last control characters") << u"a\x01"
                                                          u"b\x1f"_s
                                                       << u"a\\x01b\\x1F"_s;
    // The literal's suffix keeps its full length, so the NUL and the "b" after it are part of the
    // string.
    QTest::newRow("NUL") << u"a\0b"_s << u"a\\x00b"_s;
    QTest::newRow("vertical tab and form feed") << u"a\vb\fc"_s << u"a\\x0Bb\\x0Cc"_s;
    QTest::newRow("DEL") << u"a\x7f.wmv"_s << u"a\\x7F.wmv"_s;
    QTest::newRow("next line, a C1 control") << u"a\u0085b.wmv"_s << u"a\\x85b.wmv"_s;
    QTest::newRow("last C1 control") << u"a\u009fb"_s << u"a\\x9Fb"_s;
    QTest::newRow("line separator") << u"a\u2028b.wmv"_s << u"a\\u2028b.wmv"_s;
    QTest::newRow("paragraph separator") << u"a\u2029b.wmv"_s << u"a\\u2029b.wmv"_s;
    QTest::newRow("non-ASCII beside a break") << u"Vid\u00E9o\n\u89C6.wmv"_s << u"Vid\u00E9o\\n\u89C6.wmv"_s;
    // Nothing else changes, not even a backslash that reads like an escape.
    QTest::newRow("plain") << u"/media/a b.wmv"_s << u"/media/a b.wmv"_s;
    // Backslashes are not doubled, so escaping cannot be undone for certain: a name with a real
    // line feed and one with a backslash and an "n" look the same in the log.
    QTest::newRow("backslashes as written") << u"/v/a\\nb\\x41\\.wmv"_s << u"/v/a\\nb\\x41\\.wmv"_s;
    // These are the neighbours of the escaped ranges: space follows 0x1F, the tilde precedes 0x7F,
    // U+00A0 follows 0x9F, and U+2027 and U+202A enclose the two separators.
    QTest::newRow("just beyond the controls")
        << u" ~\u00A0\u00FF\u2027\u202A"_s << u" ~\u00A0\u00FF\u2027\u202A"_s;
    QTest::newRow("empty") << QString() << QString();
}

// Each entry is one escaped line of Log.txt, and reads back as such.
void TestErrorLog::escapeLogLine()
{
    QFETCH(QString, line);
    QFETCH(QString, escaped);
    QCOMPARE(EscapeLogLine(line), escaped);

    // With a line on either side, a break that slipped through would show as an extra entry
    // between them. Loading gives back the escaped text, not the original name.
    ErrorLog.add(u"first.wmv"_s);
    ErrorLog.add(line);
    ErrorLog.add(u"last.wmv"_s);
    SaveErrorLog();
    QCOMPARE(readAll(logFile()), "first.wmv\r\n" + escaped.toUtf8() + "\r\nlast.wmv\r\n");
    QCOMPARE(LoadLogLines(), (QStringList { u"first.wmv"_s, escaped, u"last.wmv"_s }));
}

// A Log.txt that is a folder cannot be replaced, whoever runs the program.
void TestErrorLog::unwritableLogKeepsItsContent()
{
    QVERIFY(QDir(m_dir->path()).mkdir(u"Log.txt"_s));
    // The file inside shows that a failed save did not clear or replace the folder.
    writeAll(logFile() + u"/inside"_s, "kept");
    ErrorLog.add(u"a.wmv"_s);
    try {
        SaveErrorLog();
        // Reached only when nothing was thrown; it ends the test as failed.
        QFAIL("SaveErrorLog did not report the failure");
    } catch (const OrventoError &error) {
        QVERIFY2(error.message().contains(logFile()), qPrintable(error.message()));
    }
    QVERIFY(QFileInfo(logFile()).isDir());
    QCOMPARE(readAll(logFile() + u"/inside"_s), QByteArray("kept"));
}

void TestErrorLog::readOnlyLogIsNotReplaced()
{
    // Root may write to a read-only file, so the save would succeed.
    if (geteuid() == 0)
        QSKIP("permissions do not stop the superuser");
    writeAll(logFile(), "old\r\n");
    // Only the file is read-only; its folder still accepts new files. A save that renamed a fresh
    // file over the log would therefore succeed, and this test demands that it refuses.
    QVERIFY(QFile::setPermissions(logFile(), QFile::ReadOwner));
    ErrorLog.add(u"a.wmv"_s);
    QVERIFY_THROWS_EXCEPTION(OrventoError, SaveErrorLog());
    QCOMPARE(readAll(logFile()), QByteArray("old\r\n"));
}

void TestErrorLog::missingLogCannotBeRead()
{
    try {
        // A missing log is an error that names the file, not an empty list, so a caller can tell
        // it from a log without lines.
        LoadLogLines();
        QFAIL("LoadLogLines did not report the missing file");
    } catch (const OrventoError &error) {
        QVERIFY2(error.message().contains(logFile()), qPrintable(error.message()));
    }
}

void TestErrorLog::listOperations()
{
    // Starts from zero only because init() has emptied the shared list.
    QCOMPARE(ErrorLog.count(), 0);
    ErrorLog.add(u"a"_s);
    ErrorLog.add(u"b"_s);
    QCOMPARE(ErrorLog.count(), 2);
    QCOMPARE(ErrorLog.lines(), (QStringList { u"a"_s, u"b"_s }));
    ErrorLog.clear();
    QCOMPARE(ErrorLog.count(), 0);
}

// Log.txt is saved in the program folder when the user can write it, else
// in the user's data folder, made when the first log is saved there. The
// real rights decide: the program folder is closed to new files, for root
// too.
void TestErrorLog::logLocation_data()
{
    QTest::addColumn<bool>("programFolderWritable");
    QTest::newRow("writable program folder") << true;
    QTest::newRow("read-only program folder") << false;
}

void TestErrorLog::logLocation()
{
    QFETCH(bool, programFolderWritable);
    // Lifts the fixed place from init(), without which both rows would use the program folder.
    SetUserFilesPlace(TUserFilesPlace::Decide);
    SetProgramDirectory(m_dir->path()); // decides anew
    std::optional<ClosedFolder> closed;
    if (!programFolderWritable) {
        // The folder is closed after the directory is set and before the log's name is asked for,
        // so the rights must be looked at no earlier than that. The optional keeps its object
        // until the test ends, past the checks below.
        closed.emplace(m_dir->path());
        if (!closed->refusesNewFiles())
            QSKIP("the program folder cannot be closed to new files here");
    }
    const QString dataFolder = m_home->filePath(u"data/orvento"_s);
    const QString expected = programFolderWritable ? logFile() : dataFolder + u"/Log.txt"_s;
    QCOMPARE(LogFileName(), expected);

    ErrorLog.add(u"/videos/a.wmv failed"_s);
    SaveErrorLog();
    QCOMPARE(readAll(expected), QByteArray("/videos/a.wmv failed\r\n"));
    QCOMPARE(LoadLogLines(), QStringList { u"/videos/a.wmv failed"_s });
    // Hidden and special entries are listed too, so anything left behind by finding out whether
    // the folder is writable would be noticed.
    const QStringList inProgramFolder
        = QDir(m_dir->path())
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QCOMPARE(inProgramFolder, programFolderWritable ? QStringList { u"Log.txt"_s } : QStringList());
    // The data folder may appear only when the log went there; with a writable program folder it
    // must not be made at all.
    QCOMPARE(QFileInfo::exists(dataFolder), !programFolderWritable);
    // The log needs no configuration folder.
    QVERIFY(!QFileInfo::exists(m_home->filePath(u"config"_s)));
}

// Saving and loading need no display, so the main without a GUI is enough.
QTEST_GUILESS_MAIN(TestErrorLog)
#include "tst_errorlog.moc"
