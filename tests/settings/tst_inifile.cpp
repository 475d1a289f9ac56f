/*
 * Exercises reading and writing of INI files, through the functions that handle one key by file
 * name and through TIniDocument, which holds a file's lines in memory until save(). A typical test
 * puts exact bytes into test.ini, runs the code under test and compares the bytes in the file or
 * the value read back. The methods ending in _data fill a table, and Qt Test runs the method of
 * the same name once for each of its rows. The temporary folder is the one member the tests share,
 * and init() empties it before each run.
 */
#include "base/orventoerror.h"
#include "settings/fileprobes.h"
#include "settings/inifile.h"

#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Qt Test runs the private slots as tests, apart from init() and the _data methods. The helpers
// stay in the plain private section so that they are not taken for tests.
class TestIniFile : public QObject
{
    Q_OBJECT

private:
    // Puts the bytes into test.ini, replacing what an earlier call left there, and returns the
    // path. The QFile closes at the end of the method, so the bytes are in the file before a
    // caller opens it by name.
    QString fileWith(const QByteArray &content)
    {
        const QString name = m_dir.filePath(u"test.ini"_s);
        QFile file(name);
        // A short write counts as a failure too, since write() returns the number of bytes taken
        // or -1. QVERIFY does not fit here: it leaves the method with a bare return, and this one
        // has to return a string.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            qFatal("cannot write the test file");
        return name;
    }
    // Reads without text mode, so CR LF and lone CR are compared as they are stored. The marker
    // keeps a file that cannot be opened apart from an empty one.
    static QByteArray contentOf(const QString &name)
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Ways to make a write fail. A value goes through the data table as an int and is cast back in
    // the test.
    enum class Failure { FileTooLarge, FolderClosed, FolderIsAFile };

    // One folder serves the whole run; its path stays the same from test to test, and the
    // destructor deletes it.
    QTemporaryDir m_dir;

private Q_SLOTS:
    // Runs before each test method and before each row of a table. Without it, a test.ini from the
    // row before would still be there when a row needs a file that does not exist yet.
    void init()
    {
        // This removes the folder itself along with its content, so it has to be made again under
        // the same path.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    // An expected "<default>" says that the key must not be found. An empty expected text says
    // that the key is found and holds nothing.
    void readString_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // Two sections with different keys, so that a lookup that strays into the wrong section
        // shows.
        const QByteArray basic = "[System]\nEncoder=/usr/bin/ffmpeg\nEmpty=\nFont=Tahoma\n"
                                 "[General]\nDescription=No Description\n";
        QTest::newRow("value") << basic << u"System"_s << u"Encoder"_s << u"/usr/bin/ffmpeg"_s;
        QTest::newRow("second section") << basic << u"General"_s << u"Description"_s << u"No Description"_s;
        QTest::newRow("names ignore case") << basic << u"SYSTEM"_s << u"font"_s << u"Tahoma"_s;
        // The default stands in for a missing key, not for an empty value.
        QTest::newRow("bare key is empty, not the default")
            << basic << u"System"_s << u"Empty"_s << QString();
        QTest::newRow("missing key") << basic << u"System"_s << u"Nope"_s << u"<default>"_s;
        QTest::newRow("missing section") << basic << u"Audio"_s << u"Font"_s << u"<default>"_s;
        QTest::newRow("key of another section") << basic << u"General"_s << u"Font"_s << u"<default>"_s;
        // The first = ends the key, and the later ; and = belong to the value. Blanks go at both
        // ends only: "  a ; b = c  " becomes "a ; b = c".
        QTest::newRow("value keeps ; and = but not the blanks around it")
            << QByteArray("[S]\nK=  a ; b = c  \n") << u"S"_s << u"K"_s << u"a ; b = c"_s;
        QTest::newRow("blanks around =") << QByteArray("[System]\nEncoder = /usr/bin/ffmpeg\n") << u"System"_s
                                         << u"Encoder"_s << u"/usr/bin/ffmpeg"_s;
        QTest::newRow("trailing blanks") << QByteArray("[S]\nK=value  \n") << u"S"_s << u"K"_s << u"value"_s;
        QTest::newRow("tabs") << QByteArray("[S]\n\tK\t=\tv w\t\n") << u"S"_s << u"K"_s << u"v w"_s;
        QTest::newRow("only blanks") << QByteArray("[S]\nK= \t \n") << u"S"_s << u"K"_s << QString();
        QTest::newRow("blanks around names")
            << QByteArray("  [ S ]  \n  K  =v\n") << u"S"_s << u"K"_s << u"v"_s;
        QTest::newRow("CR LF line ends")
            << QByteArray("[S]\r\nA=1\r\nK=v w\r\n") << u"S"_s << u"K"_s << u"v w"_s;
        QTest::newRow("CR line ends") << QByteArray("[S]\rK=v\r") << u"S"_s << u"K"_s << u"v"_s;
        // K is found only if the lone CR ends the line of A; otherwise A would hold "1", the CR
        // and "K=v".
        QTest::newRow("CR between keys") << QByteArray("[S]\nA=1\rK=v\nB=2\n") << u"S"_s << u"K"_s << u"v"_s;
        QTest::newRow("CR before a section")
            << QByteArray("[T]\rK=t\r[S]\r\nK=s\r\n") << u"S"_s << u"K"_s << u"s"_s;
        QTest::newRow("no line end at the end") << QByteArray("[S]\nK=last") << u"S"_s << u"K"_s << u"last"_s;
        QTest::newRow("comment line")
            << QByteArray("[S]\n;K=commented\nK=real\n") << u"S"_s << u"K"_s << u"real"_s;
        QTest::newRow("only a comment")
            << QByteArray("[S]\n; K=commented\n") << u"S"_s << u"K"_s << u"<default>"_s;
        QTest::newRow("blank lines") << QByteArray("\n\n[S]\n\n\nK=v\n\n") << u"S"_s << u"K"_s << u"v"_s;
        // A key above the first header belongs to no section, so asking for it in S gives the
        // default.
        QTest::newRow("key before any section")
            << QByteArray("K=outside\n[S]\nA=1\n") << u"S"_s << u"K"_s << u"<default>"_s;
        QTest::newRow("first duplicate key counts")
            << QByteArray("[S]\nK=first\nK=second\n") << u"S"_s << u"K"_s << u"first"_s;
        // Section names ignore case, so [s] is a second S. The lookup stays in the first one,
        // which has no K, and does not go on to "later".
        QTest::newRow("first duplicate section counts")
            << QByteArray("[S]\nA=1\n[T]\n[s]\nK=later\n") << u"S"_s << u"K"_s << u"<default>"_s;
        QTest::newRow("value holds =") << QByteArray("[S]\nK=a=b\n") << u"S"_s << u"K"_s << u"a=b"_s;
        // A line without = is no key, so the search goes on to the K=v below it.
        QTest::newRow("line without =") << QByteArray("[S]\nK\nK=v\n") << u"S"_s << u"K"_s << u"v"_s;
        // The bytes c3 bc are ü in UTF-8. The escape ends there because the r that follows is no
        // hex digit; a letter from a to f in its place would be drawn into the escape.
        QTest::newRow("UTF-8 value") << QByteArray("[S]\nK=/home/j\xc3\xbcrgen/\xe8\xa7\x86\xe9\xa2\x91\n")
                                     << u"S"_s << u"K"_s << u"/home/jürgen/视频"_s;
        // The mark stands before the [ of the first line. Unless it is skipped, that line does not
        // begin with [ and the section is lost.
        QTest::newRow("byte-order mark")
            << QByteArray("\xef\xbb\xbf[S]\nK=v\n") << u"S"_s << u"K"_s << u"v"_s;
        // fileWith() makes a file of zero bytes from this. In writeString() the same null array
        // means that there is no file at all.
        QTest::newRow("empty file") << QByteArray() << u"S"_s << u"K"_s << u"<default>"_s;
        // A header without its closing bracket still opens the section, with the rest of the line
        // as its name.
        QTest::newRow("section without ]") << QByteArray("[S\nK=v\n") << u"S"_s << u"K"_s << u"v"_s;
    }
    // Sends each row through the function that reads by file name and through the document, so
    // that both keep to the same rules.
    void readString()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QString name = fileWith(content);
        QCOMPARE(ReadIniString(name, section, key, u"<default>"_s), expected);
        QCOMPARE(TIniDocument::read(name).readString(section, key, u"<default>"_s), expected);
    }

    // Reading throws nothing when there is no file to read. The second check gives the path of a
    // folder, which cannot be read as a file either.
    void readMissingFileGivesDefault()
    {
        QCOMPARE(ReadIniString(m_dir.filePath(u"none.ini"_s), u"S"_s, u"K"_s, u"d"_s), u"d"_s);
        QCOMPARE(ReadIniString(m_dir.path(), u"S"_s, u"K"_s, u"d"_s), u"d"_s);
    }

    void noRegularFileIsOpenedOrReplaced_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("named pipe") << int(NonRegularFile::NamedPipe);
        QTest::newRow("link to a named pipe") << int(NonRegularFile::LinkToNamedPipe);
        QTest::newRow("socket") << int(NonRegularFile::Socket);
        QTest::newRow("folder") << int(NonRegularFile::Folder);
        QTest::newRow("device") << int(NonRegularFile::Device);
    }
    // Reads must give the default, while updates and writes must throw, and the folder must look
    // the same afterwards. The named pipe matters most: a plain open of a pipe for reading waits
    // until some process opens it for writing, so the program would hang.
    void noRegularFileIsOpenedOrReplaced()
    {
        QFETCH(int, kind);
        const QString name = m_dir.filePath(u"test.ini"_s);
        QString pipe;
        // A missing right to make a device, reported as EPERM, is the one failure that skips the
        // row. Another error, or a failure for another kind, fails the test. Keep the check of
        // errno right after the call, before something else can change it.
        if (!MakeNonRegularFile(NonRegularFile(kind), name, &pipe)) {
            QVERIFY2(NonRegularFile(kind) == NonRegularFile::Device && errno == EPERM, strerror(errno));
            QSKIP("This process may not make a device node.");
        }
        // Taken before the calls under test, for comparison at the end. For a link this is the
        // type of the link itself, not of what it points to.
        const mode_t type = FileTypeAt(name);
        // QDir::System is needed here: without it Qt leaves pipes, sockets and device files out of
        // the list.
        const QStringList entries
            = QDir(m_dir.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // Whether `call` opened the named pipe for reading, if there is one.
        const auto watched = [&pipe](auto call) {
            // The path is empty when the row has no pipe; then the call just runs and counts as
            // not having opened one.
            if (!pipe.isEmpty())
                return OpensFifoForReading(pipe, call);
            call();
            return false;
        };
        // True only when an OrventoError names the file in quotes. No exception, or a message
        // without the name, gives false; an exception of another type passes through and fails the
        // test.
        const auto refused = [&name](auto call) {
            try {
                call();
            } catch (const OrventoError &error) {
                return error.message().contains(u'"' + name + u'"');
            }
            return false;
        };

        // The two reads use different defaults, d and e, so the second check cannot pass on the
        // text left by the first.
        QString read;
        QVERIFY(!watched([&] { read = TIniDocument::read(name).readString(u"S"_s, u"K"_s, u"d"_s); }));
        QCOMPARE(read, u"d"_s);
        QVERIFY(!watched([&] { read = ReadIniString(name, u"S"_s, u"K"_s, u"e"_s); }));
        QCOMPARE(read, u"e"_s);

        // The answer of refused() leaves through a local variable, because the return value of
        // watched() already tells whether the pipe was opened.
        bool refusedForUpdate = false;
        QVERIFY(!watched([&] { refusedForUpdate = refused([&] { TIniDocument::readForUpdate(name); }); }));
        QVERIFY(refusedForUpdate);
        bool refusedWrite = false;
        QVERIFY(
            !watched([&] { refusedWrite = refused([&] { WriteIniString(name, u"S"_s, u"K"_s, u"v"_s); }); }));
        QVERIFY(refusedWrite);
        // Nor does a document made afresh take the name.
        QVERIFY(refused([&] { TIniDocument(name).save(); }));

        // Had a save renamed a new file over the name, the type here would have become that of a
        // regular file.
        QCOMPARE(FileTypeAt(name), type);
        if (!pipe.isEmpty())
            QCOMPARE(FileTypeAt(pipe), mode_t(S_IFIFO));
        // Same names as before means that the refused writes left no temporary file either.
        QCOMPARE(QDir(m_dir.path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            entries);
    }

    // Writing through a link must change the file it points to. If a save put its new file under
    // the link's own name, the link would be gone and the real file would still hold K=1.
    void linkToAFileIsReadAndWrittenThrough()
    {
        const QString real = fileWith("[S]\nK=1\n");
        const QString link = m_dir.filePath(u"link.ini"_s);
        QVERIFY(QFile::link(real, link));
        QCOMPARE(ReadIniInteger(link, u"S"_s, u"K"_s, 0), 1);
        WriteIniInteger(link, u"S"_s, u"K"_s, 2);
        QCOMPARE(contentOf(real), QByteArray("[S]\nK=2\n"));
        QCOMPARE(FileTypeAt(link), mode_t(S_IFLNK));
    }

    // A value longer than IniMaxValueLength comes back cut to that length, without an error. The
    // second read shows that the rest of the long line is passed over and that L on the next line
    // is still found.
    void longValueIsCut()
    {
        const QByteArray value(100000, 'x');
        const QString read = ReadIniString(fileWith("[S]\nK=" + value + "\nL=after\n"), u"S"_s, u"K"_s, {});
        QCOMPARE(read, QString(IniMaxValueLength, u'x'));
        QCOMPARE(ReadIniString(fileWith("[S]\nK=" + value + "\nL=after\n"), u"S"_s, u"L"_s, {}), u"after"_s);
    }

    // The last column holds the whole file after the write, so a change to any other line fails
    // the row as well.
    void writeString_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        // The null array makes writeString() start without a file; the section and the key are
        // then both new.
        QTest::newRow("new file") << QByteArray() << u"S"_s << u"K"_s << u"v"_s << QByteArray("[S]\nK=v\n");
        QTest::newRow("replace keeps the rest")
            << QByteArray("; head\n[S]\nA=1\nK=old\nB=2\n") << u"S"_s << u"K"_s << u"new"_s
            << QByteArray("; head\n[S]\nA=1\nK=new\nB=2\n");
        // The replaced line takes the caller's spelling, Font for font, while the header found
        // keeps its own, [system].
        QTest::newRow("replace ignores case") << QByteArray("[system]\nfont=x\n") << u"System"_s << u"Font"_s
                                              << u"Tahoma"_s << QByteArray("[system]\nFont=Tahoma\n");
        // The new key goes after the last line of the section that is not blank, so the empty line
        // still separates S from T.
        QTest::newRow("append to section before blank lines")
            << QByteArray("[S]\nA=1\n\n[T]\nB=2\n") << u"S"_s << u"K"_s << u"v"_s
            << QByteArray("[S]\nA=1\nK=v\n\n[T]\nB=2\n");
        QTest::newRow("append to empty section")
            << QByteArray("[S]\n[T]\n") << u"S"_s << u"K"_s << u"v"_s << QByteArray("[S]\nK=v\n[T]\n");
        QTest::newRow("append section")
            << QByteArray("[S]\nA=1\n") << u"T"_s << u"K"_s << u"v"_s << QByteArray("[S]\nA=1\n[T]\nK=v\n");
        // The last line first gets the line end it lacks; otherwise the header would be glued to
        // it as "A=1[T]".
        QTest::newRow("last line without line end, new section")
            << QByteArray("[S]\nA=1") << u"T"_s << u"K"_s << u"v"_s << QByteArray("[S]\nA=1\n[T]\nK=v\n");
        QTest::newRow("last line without line end, same section")
            << QByteArray("[S]\nA=1") << u"S"_s << u"K"_s << u"v"_s << QByteArray("[S]\nA=1\nK=v\n");
        QTest::newRow("CR LF file keeps CR LF") << QByteArray("[S]\r\nA=1\r\n") << u"S"_s << u"K"_s << u"v"_s
                                                << QByteArray("[S]\r\nA=1\r\nK=v\r\n");
        QTest::newRow("CR LF file, new section") << QByteArray("[S]\r\nA=1\r\n") << u"T"_s << u"K"_s << u"v"_s
                                                 << QByteArray("[S]\r\nA=1\r\n[T]\r\nK=v\r\n");
        // A replaced line keeps its own line end: A stays with LF although the lines around it end
        // with CR LF.
        QTest::newRow("mixed line ends stay") << QByteArray("[S]\r\nA=1\nB=2\r\n") << u"S"_s << u"A"_s
                                              << u"9"_s << QByteArray("[S]\r\nA=9\nB=2\r\n");
        QTest::newRow("CR file keeps CR")
            << QByteArray("[S]\rA=1\r") << u"S"_s << u"K"_s << u"v"_s << QByteArray("[S]\rA=1\rK=v\r");
        // The line end added after A=1 is CR as well, taken from the file and not from the
        // platform.
        QTest::newRow("CR file, new section")
            << QByteArray("[S]\rA=1") << u"T"_s << u"K"_s << u"v"_s << QByteArray("[S]\rA=1\r[T]\rK=v\r");
        QTest::newRow("CR file, replace")
            << QByteArray("[S]\rK=1\rB=2\r") << u"S"_s << u"K"_s << u"3"_s << QByteArray("[S]\rK=3\rB=2\r");
        // CR LF, CR and LF occur once each here. The new line gets the CR LF of the first line,
        // and the others keep what they had.
        QTest::newRow("lone CR among others stays") << QByteArray("[S]\r\nA=1\rB=2\n") << u"S"_s << u"K"_s
                                                    << u"v"_s << QByteArray("[S]\r\nA=1\rB=2\nK=v\r\n");
        QTest::newRow("empty value") << QByteArray("[S]\nK=old\n") << u"S"_s << u"K"_s << QString()
                                     << QByteArray("[S]\nK=\n");
        // The first K is the one that reading finds, so it is the one to change; the second stays
        // as it was.
        QTest::newRow("first duplicate key")
            << QByteArray("[S]\nK=1\nK=2\n") << u"S"_s << u"K"_s << u"3"_s << QByteArray("[S]\nK=3\nK=2\n");
        // K stands in the second S but is added to the first. A reader does not look past the
        // first S, so a change to the second would not read back.
        QTest::newRow("first duplicate section") << QByteArray("[S]\nA=1\n[S]\nK=2\n") << u"S"_s << u"K"_s
                                                 << u"3"_s << QByteArray("[S]\nA=1\nK=3\n[S]\nK=2\n");
        QTest::newRow("comment kept, key after it")
            << QByteArray("[S]\n; note\n") << u"S"_s << u"K"_s << u"v"_s << QByteArray("[S]\n; note\nK=v\n");
        QTest::newRow("UTF-8 value") << QByteArray("[S]\n") << u"S"_s << u"K"_s << u"/home/jürgen/视频"_s
                                     << QByteArray("[S]\nK=/home/j\xc3\xbcrgen/\xe8\xa7\x86\xe9\xa2\x91\n");
        QTest::newRow("byte-order mark kept") << QByteArray("\xef\xbb\xbf[S]\nA=1\n") << u"S"_s << u"K"_s
                                              << u"v"_s << QByteArray("\xef\xbb\xbf[S]\nA=1\nK=v\n");
        // ff fe is not valid UTF-8, so decoding the whole file to text and encoding it again would
        // damage it. The NUL comes in through its own QByteArray because a plain literal would end
        // at it.
        QTest::newRow("other bytes untouched")
            << QByteArray("[S]\nX=\xff\xfe" + QByteArray(1, '\0') + "z\nK=1\n") << u"S"_s << u"K"_s << u"2"_s
            << QByteArray("[S]\nX=\xff\xfe" + QByteArray(1, '\0') + "z\nK=2\n");
    }
    // Writes the key twice from the same starting bytes: first in a document that is not saved,
    // which leaves the file alone, then in the file by name. Both must give the same bytes and
    // read back to the same value.
    void writeString()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        // isNull() and not isEmpty(): an empty file that exists is another case than no file.
        const QString name = before.isNull() ? m_dir.filePath(u"test.ini"_s) : fileWith(before);
        TIniDocument document = TIniDocument::read(name);
        document.writeString(section, key, value);
        QCOMPARE(document.toBytes(), after);
        QCOMPARE(document.readString(section, key, u"<default>"_s), value);

        WriteIniString(name, section, key, value);
        QCOMPARE(contentOf(name), after);
        QCOMPARE(ReadIniString(name, section, key, u"<default>"_s), value);
    }

    void documentWritesLikeOneKeyAtATime_data()
    {
        QTest::addColumn<QByteArray>("before");
        // Null again stands for a missing file, so the first write has to make it.
        QTest::newRow("none") << QByteArray();
        // The header and the key in small letters must be found when the test asks for S and K.
        QTest::newRow("LF") << QByteArray("; head\n[s]\nA=1\n\n[T]\nk=2\n");
        QTest::newRow("CR LF, no end on the last line") << QByteArray("[S]\r\nA=1\r\n[t]\r\nB=2");
        QTest::newRow("lone CR, duplicates") << QByteArray("[S]\rK=1\rk=2\r[s]\rL=3\r");
        // The mark is followed at once by a line end, so the first line is blank once the mark is
        // taken off.
        QTest::newRow("mark, blank first line") << QByteArray("\xef\xbb\xbf\r\n[T]\nK=0\r[U]\n");
        // The file has bytes but no line; the first section has to come after the mark.
        QTest::newRow("only a mark") << QByteArray("\xef\xbb\xbf");
    }
    void documentWritesLikeOneKeyAtATime()
    {
        // Many writes to one document leave what the same writes leave in the
        // file one key at a time, where each write reads the file anew: the
        // document's view of its lines never drifts from their bytes.
        QFETCH(QByteArray, before);
        const QString name = m_dir.filePath(u"test.ini"_s);
        if (!before.isNull())
            fileWith(before);
        TIniDocument document = TIniDocument::read(name);
        // No starting content has the section New, so writing to it must add a header. The other
        // names differ in case from some of the headers above.
        const QStringList sections { u"S"_s, u"t"_s, u"U"_s, u"New"_s };
        const QStringList keys { u"K"_s, u"l"_s, u"A"_s, u"B"_s, u"Z"_s };
        // These cover blanks that are lost on reading, an empty value, a letter of two bytes in
        // UTF-8, and = and ; inside a value.
        const QStringList values { u"1"_s, u" padded "_s, QString(), u"j\u00fcrgen"_s, u"a=b;c"_s };
        // The fixed seed gives the same forty steps in each run, so a failure can be repeated.
        QRandomGenerator random(7);
        for (int step = 0; step < 40; ++step) {
            const QString section = sections.at(random.bounded(sections.size()));
            const QString key = keys.at(random.bounded(keys.size()));
            const QString value = values.at(random.bounded(values.size()));
            document.writeString(section, key, value);
            WriteIniString(name, section, key, value);
            // Compared after each step and not just at the end, so a failure points at the first
            // write that went apart.
            QCOMPARE(document.toBytes(), contentOf(name));
            // Blanks around a value do not survive: " padded " reads back as "padded".
            QCOMPARE(document.readString(section, key, u"<default>"_s), value.trimmed());
        }
        // Asks for all 4 x 5 = 20 pairs, including those the random steps did not touch; for these
        // both sides must give the default.
        for (const QString &section : sections) {
            for (const QString &key : keys) {
                QCOMPARE(document.readString(section, key, u"<default>"_s),
                    ReadIniString(name, section, key, u"<default>"_s));
            }
        }
    }

    // Changes stay in the document until save(), and the document can still be read after it. A
    // true value is stored as 1, and writing it adds the section T.
    void documentIsSavedOnlyBySave()
    {
        const QString name = fileWith("[S]\nK=1\n");
        TIniDocument document = TIniDocument::readForUpdate(name);
        document.writeInteger(u"S"_s, u"K"_s, 2);
        document.writeBool(u"T"_s, u"B"_s, true);
        QCOMPARE(contentOf(name), QByteArray("[S]\nK=1\n"));
        document.save();
        QCOMPARE(contentOf(name), QByteArray("[S]\nK=2\n[T]\nB=1\n"));
        QCOMPARE(document.readInteger(u"S"_s, u"K"_s, 0), 2);
        QCOMPARE(document.readBool(u"T"_s, u"B"_s, false), true);

        const QString missing = m_dir.filePath(u"new.ini"_s);
        // A missing file is no error when it is read for an update, and nothing is made on disk
        // yet. Saving the document without a change then makes an empty file.
        TIniDocument empty = TIniDocument::readForUpdate(missing);
        QVERIFY(!QFile::exists(missing));
        empty.save();
        QVERIFY(QFile::exists(missing));
        QCOMPARE(contentOf(missing), QByteArray());
    }

    void writeFailureNamesTheFile_data()
    {
        QTest::addColumn<QString>("name");
        // The tests run as root, who may write into any folder: a folder in
        // place of the file and a missing folder make the write fail for
        // everyone.
        QTest::newRow("path is a folder") << m_dir.path();
        QTest::newRow("folder is missing") << m_dir.filePath(u"missing/test.ini"_s);
    }
    // The message must hold the path as the caller gave it, in quotes, so that the user can tell
    // which file is meant.
    void writeFailureNamesTheFile()
    {
        QFETCH(QString, name);
        try {
            WriteIniString(name, u"S"_s, u"K"_s, u"v"_s);
            // Reached only when the write threw nothing.
            QFAIL("no error");
        } catch (const OrventoError &error) {
            QVERIFY2(error.message().contains(u'"' + name + u'"'), qPrintable(error.message()));
        }
    }

    void failedWriteLeavesTheOldFileOrNone_data()
    {
        QTest::addColumn<int>("failure");
        QTest::newRow("the file outgrows what the process may write") << int(Failure::FileTooLarge);
        QTest::newRow("the folder takes no new file") << int(Failure::FolderClosed);
        QTest::newRow("the folder is a regular file") << int(Failure::FolderIsAFile);
    }
    // A write that fails must leave the old bytes complete, with no half of the new ones and no
    // temporary file. Each row blocks the write in another way, then all share the same checks.
    void failedWriteLeavesTheOldFileOrNone()
    {
        QFETCH(int, failure);
        // Comes to 4026 bytes. With 2000 letters in place of "old" the new file needs 6023, which
        // is more than the 5026 that the first row allows.
        const QByteArray old = "[S]\r\nK=old\r\n; " + QByteArray(4000, 'c') + "\r\n[T]\r\nL=1\r\n";
        const QString oldName = fileWith(old);
        QString name = oldName;
        // Set only in the row that needs them. As optionals they live on past the switch, through
        // the write, and can be ended before the checks.
        std::optional<FileSizeLimit> limit;
        std::optional<ClosedFolder> closed;
        switch (Failure(failure)) {
        case Failure::FileTooLarge:
            // Half of the new value would fit: a write in place would stop
            // there.
            limit.emplace(old.size() + 1000);
            QVERIFY(limit->isSet());
            break;
        case Failure::FolderClosed:
            // The file itself could still be rewritten in place, which is
            // exactly what must not happen.
            closed.emplace(m_dir.path());
            if (!closed->refusesNewFiles())
                QSKIP("This process can add files to any folder and cannot give that up.");
            break;
        case Failure::FolderIsAFile:
            // The old file is used as if it were a folder, so the new name lies below a regular
            // file and cannot be made.
            name = oldName + u"/test.ini"_s;
            break;
        }
        try {
            WriteIniString(name, u"S"_s, u"K"_s, QString(2000, u'v'));
            QFAIL("no error");
        } catch (const OrventoError &error) {
            QVERIFY2(error.message().contains(u'"' + name + u'"'), qPrintable(error.message()));
        }
        // Both are ended before the checks, so that the folder and the old file are looked at
        // under normal conditions.
        limit.reset();
        closed.reset();
        QCOMPARE(contentOf(oldName), old);
        // In the first two rows the name is that of the old file, which must still exist. In the
        // third, nothing may have come into being under the name.
        QVERIFY(!QFileInfo(name).isFile() || name == oldName);
        // Nor is anything left behind beside it.
        QCOMPARE(QDir(m_dir.path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList { u"test.ini"_s });
    }

    // Written as it stands, "a\nL=b" would become two lines and add a key L. The value is refused
    // with an exception, and the file keeps its bytes.
    void lineBreakInValueIsRefused()
    {
        const QString name = fileWith("[S]\nK=1\n");
        QVERIFY_THROWS_EXCEPTION(OrventoError, WriteIniString(name, u"S"_s, u"K"_s, u"a\nL=b"_s));
        QVERIFY_THROWS_EXCEPTION(OrventoError, WriteIniString(name, u"S"_s, u"K"_s, u"a\rb"_s));
        QCOMPARE(contentOf(name), QByteArray("[S]\nK=1\n"));
    }

    // Names that could not be found again once written. With the key K=x the line would be K=x=v,
    // which reads as key K with the value x=v; a key beginning with ; would turn into a comment.
    void unreadableNameIsRefused_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("] in section") << u"S]x"_s << u"K"_s;
        QTest::newRow("empty section") << QString() << u"K"_s;
        // Blanks around a name are dropped on reading, so a name that has them at either end would
        // not match itself.
        QTest::newRow("blank before section") << u" S"_s << u"K"_s;
        QTest::newRow("tab after section") << u"S\t"_s << u"K"_s;
        QTest::newRow("line break in section") << u"S\nK=x"_s << u"K"_s;
        QTest::newRow("= in key") << u"S"_s << u"K=x"_s;
        QTest::newRow("key begins with ;") << u"S"_s << u";K"_s;
        QTest::newRow("key begins with [") << u"S"_s << u"[K"_s;
        QTest::newRow("empty key") << u"S"_s << QString();
        QTest::newRow("blank after key") << u"S"_s << u"K "_s;
        QTest::newRow("line break in key") << u"S"_s << u"K\r"_s;
    }
    // The file and the document must both be unchanged after the exception, so the name has to be
    // checked before any line is touched.
    void unreadableNameIsRefused()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        const QString name = fileWith("[S]\nK=1\n");
        QVERIFY_THROWS_EXCEPTION(OrventoError, WriteIniString(name, section, key, u"v"_s));
        QCOMPARE(contentOf(name), QByteArray("[S]\nK=1\n"));
        TIniDocument document = TIniDocument::read(name);
        QVERIFY_THROWS_EXCEPTION(OrventoError, document.writeString(section, key, u"v"_s));
        QCOMPARE(document.toBytes(), QByteArray("[S]\nK=1\n"));
    }

    void namesThatReadBack()
    {
        // Characters that are special elsewhere on the line are plain in a name.
        const QString name = m_dir.filePath(u"test.ini"_s);
        WriteIniString(name, u"[S;=x"_s, u"K]x;"_s, u"v"_s);
        // A blank or tab inside a name is kept; just those at its ends are refused.
        WriteIniString(name, u"A B"_s, u"C\tD"_s, u"w"_s);
        QCOMPARE(ReadIniString(name, u"[S;=x"_s, u"K]x;"_s, {}), u"v"_s);
        QCOMPARE(ReadIniString(name, u"A B"_s, u"C\tD"_s, {}), u"w"_s);
    }

    // 42 is the default that integer() passes, so it marks the texts that are no number.
    void integer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << u"12"_s << 12;
        QTest::newRow("negative") << u"-1"_s << -1;
        QTest::newRow("plus sign") << u"+7"_s << 7;
        QTest::newRow("blanks") << u" 7 "_s << 7;
        QTest::newRow("hex") << u"0x1F"_s << 31;
        QTest::newRow("upper hex") << u"0X10"_s << 16;
        // Up to 32 bits a hexadecimal number is taken as a bit pattern, so eight F digits are -1.
        // One more bit, in the next row, gives the default.
        QTest::newRow("hex full 32 bits") << u"0xFFFFFFFF"_s << -1;
        QTest::newRow("hex beyond 32 bits") << u"0x100000000"_s << 42;
        QTest::newRow("0x alone") << u"0x"_s << 42;
        QTest::newRow("bad hex digit") << u"0x1G"_s << 42;
        QTest::newRow("word") << u"high"_s << 42;
        QTest::newRow("empty") << QString() << 42;
        // One more than the largest int. It gives the default and does not wrap round to the
        // lowest.
        QTest::newRow("decimal beyond 32 bits") << u"2147483648"_s << 42;
        // Spelled as a subtraction because 2147483648 by itself does not fit an int.
        QTest::newRow("lowest") << u"-2147483648"_s << int(-2147483647 - 1);
        QTest::newRow("fraction") << u"1.5"_s << 42;
        QTest::newRow("non-ASCII digits") << u"١٢"_s << 42;
    }
    // Converts the text directly and then through a file, where the blanks around it have already
    // gone. For the empty text the key exists, so the default comes from the conversion and not
    // from a missing key.
    void integer()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(IniTextToInteger(text, 42), expected);
        const QString name = fileWith("[S]\nK=" + text.toUtf8() + "\n");
        QCOMPARE(ReadIniInteger(name, u"S"_s, u"K"_s, 42), expected);
    }

    // A value other than 0 is true, and text that is no number gives the default. The row "yes"
    // comes with both defaults to show that the word itself does not count as true.
    void boolean_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        QTest::newRow("1") << QByteArray("[S]\nK=1\n") << false << true;
        QTest::newRow("0") << QByteArray("[S]\nK=0\n") << true << false;
        QTest::newRow("2 is true") << QByteArray("[S]\nK=2\n") << false << true;
        QTest::newRow("yes is the default, true") << QByteArray("[S]\nK=yes\n") << true << true;
        QTest::newRow("yes is the default, false") << QByteArray("[S]\nK=yes\n") << false << false;
        QTest::newRow("missing") << QByteArray("[S]\n") << true << true;
    }
    void boolean()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        QCOMPARE(ReadIniBool(fileWith(content), u"S"_s, u"K"_s, defaultValue), expected);
    }

    // Each read passes a default that differs from the value written, so a key that was not found
    // could not pass for a good one.
    void writtenKindsReadBack()
    {
        const QString name = m_dir.filePath(u"test.ini"_s);
        WriteIniInteger(name, u"S"_s, u"I"_s, -5);
        WriteIniBool(name, u"S"_s, u"B"_s, true);
        WriteIniBool(name, u"T"_s, u"B"_s, false);
        QCOMPARE(contentOf(name), QByteArray("[S]\nI=-5\nB=1\n[T]\nB=0\n"));
        QCOMPARE(ReadIniInteger(name, u"S"_s, u"I"_s, 0), -5);
        QCOMPARE(ReadIniBool(name, u"S"_s, u"B"_s, false), true);
        QCOMPARE(ReadIniBool(name, u"T"_s, u"B"_s, true), false);
    }

    void binaryGarbage()
    {
        // Random bytes, then a key written into them: nothing crashes, the
        // written key reads back and the garbage is kept byte for byte.
        QRandomGenerator random(20261216);
        // Twenty files of 4096 bytes each, from a fixed seed, so that a failing round comes again
        // in the next run.
        for (int round = 0; round < 20; ++round) {
            QByteArray garbage(4096, Qt::Uninitialized);
            for (char &c : garbage)
                c = char(random.bounded(256));
            const QString name = fileWith(garbage);
            // The results are of no interest; both calls just have to come back without a crash or
            // an exception.
            ReadIniString(name, u"S"_s, u"K"_s, {});
            ReadIniInteger(name, u"S"_s, u"K"_s, 0);
            WriteIniString(name, u"Orvento Test"_s, u"Key"_s, u"value"_s);
            QCOMPARE(ReadIniString(name, u"Orvento Test"_s, u"Key"_s, {}), u"value"_s);
            // Compared up to the last LF. The line after it may have no line end, and the write
            // then adds one before the new section.
            QVERIFY(contentOf(name).startsWith(garbage.left(garbage.lastIndexOf('\n') + 1)));
        }
    }
};

// Makes a main() with a QCoreApplication, so the test needs no display. The .moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
