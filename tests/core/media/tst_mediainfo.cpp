/*
 * Compares the text of MediaInfoReport with what is known of the clips in a MediaFolder, of one
 * clip under awkward names, and of files without readable media. Most checks go through parse(),
 * which turns the text into sections and fields, while withoutName() allows a line-by-line
 * comparison of two reports. All slots share one folder that initTestCase() fills, so a file added
 * by one test is still there for the next, and new names must not clash with those in use.
 */
#include "base/localerule.h"
#include "core/media/mediainfo.h"
#include "mediafolder.h"

#include <QMap>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// A report as section -> name -> value; a name that repeats in a section
// keeps its first value.
using Sections = QMap<QString, QMap<QString, QString>>;

// A line with " : " is a field and any other line that is not blank is a heading. "General", then
// "Format   : AVI", gives sections["General"]["Format"] = "AVI".
Sections parse(const QString &report)
{
    Sections sections;
    QString section;
    for (const QString &line : report.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // The first " : " splits the line, so a value may hold another one: "Complete name : /a :
        // b.avi" keeps "/a : b.avi" whole. The spaces that pad a name are trimmed below.
        const qsizetype colon = trimmed.indexOf(u" : "_s);
        if (colon < 0) {
            section = trimmed;
            // operator[] inserts the empty section, so contains() finds a heading even when no
            // field follows it.
            sections[section];
            continue;
        }
        auto &fields = sections[section];
        const QString name = trimmed.left(colon).trimmed();
        if (!fields.contains(name))
            fields.insert(name, trimmed.mid(colon + 3).trimmed());
    }
    return sections;
}

// The report without the line that names the file.
QString withoutName(const QString &report)
{
    // Lines are kept untrimmed, so a change in spacing also counts as a difference.
    QStringList kept;
    for (const QString &line : report.split(u'\n')) {
        if (!line.startsWith(u"Complete name"_s))
            kept << line;
    }
    return kept.join(u'\n');
}
} // namespace

class TestMediaInfo : public QObject
{
    Q_OBJECT

private:
    MediaFolder m_clips;

private Q_SLOTS:
    void initTestCase()
    {
        ApplyCharacterLocaleRule();
        const QString error = m_clips.make();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // An empty video or audio column means that the report must have no such section.
    void formats_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("audio");
        QTest::newRow("WMV") << u"clip.wmv"_s << u"Windows Media"_s << u"WMV2"_s << u"WMA"_s;
        QTest::newRow("AVI, MP3") << u"clip.avi"_s << u"AVI"_s << u"MPEG-4 Visual"_s << u"MPEG Audio"_s;
        QTest::newRow("AVI, PCM") << u"pcm.avi"_s << u"AVI"_s << u"MPEG-4 Visual"_s << u"PCM"_s;
        QTest::newRow("MPEG-PS") << u"clip.mpg"_s << u"MPEG-PS"_s << u"MPEG Video"_s << u"MPEG Audio"_s;
        QTest::newRow("audio only") << u"audio.wma"_s << u"Windows Media"_s << QString() << u"WMA"_s;
        QTest::newRow("video only") << u"video.avi"_s << u"AVI"_s << u"MPEG-4 Visual"_s << QString();
    }
    void formats()
    {
        QFETCH(QString, name);
        QFETCH(QString, container);
        QFETCH(QString, video);
        QFETCH(QString, audio);
        const QString path = m_clips.path(name);
        const Sections report = parse(MediaInfoReport(path));
        QCOMPARE(report.value(u"General"_s).value(u"Complete name"_s), path);
        QCOMPARE(report.value(u"General"_s).value(u"Format"_s), container);
        QCOMPARE(report.contains(u"Video"_s), !video.isEmpty());
        // value() gives an empty string for a missing section, which equals the empty column of
        // the rows without that stream.
        QCOMPARE(report.value(u"Video"_s).value(u"Format"_s), video);
        QCOMPARE(report.contains(u"Audio"_s), !audio.isEmpty());
        QCOMPARE(report.value(u"Audio"_s).value(u"Format"_s), audio);
    }

    // Another name of the same file gives the same report, apart from the
    // line that names it, and that line names it exactly (MediaInfo shows a
    // line break inside a value as " / ").
    void sameReportUnderAnyName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // Derives the expected name from the real one: "new\nline.avi" is to be shown as "new /
        // line.avi", and names without a line break stay as they are.
        const auto row = [](const char *title, const QString &name) {
            QTest::newRow(title) << name << QString(name).replace(u"\n"_s, u" / "_s);
        };
        // Holds characters that take two, three and four bytes in UTF-8.
        row("non-ASCII", u"\u624B\u673A \u00E9\u00E8 \U0001F3AC.avi"_s);
        row("double quote", u"quote\"d.avi"_s);
        // A shell given this name would run touch and leave a file "x", which the test looks for
        // afterwards.
        row("shell substitution", u"$(touch x).avi"_s);
        row("newline", u"new\nline.avi"_s);
        row("leading -", u"-lead.avi"_s);
        row("#", u"a#b.avi"_s);
        row("%", u"100%.avi"_s);
        row("backslash", u"back\\slash.avi"_s);
    }
    void sameReportUnderAnyName()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QVERIFY(m_clips.link(u"clip.avi"_s, name));
        const QString plain = MediaInfoReport(m_clips.path(u"clip.avi"_s));
        const QString report = MediaInfoReport(m_clips.path(name));
        QCOMPARE(parse(report).value(u"General"_s).value(u"Complete name"_s), m_clips.path(shown));
        QCOMPARE(withoutName(report), withoutName(plain));
        // The file could appear among the clips or in the current directory, so both are searched.
        QVERIFY(!m_clips.entries().contains(u"x"_s));
        QVERIFY(!QFile::exists(u"x"_s));
    }

    // Whatever MediaInfo says about a file it cannot read, it names no
    // stream, and asking again gives the same.
    void unreadable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no such file") << u"missing.avi"_s << QByteArray();
        // Empty but not null, unlike the row above: this one is written as a file of 0 bytes,
        // while a null content writes no file.
        QTest::newRow("0 bytes") << u"empty.avi"_s << QByteArray("");
        QTest::newRow("text named .avi") << u"notes.avi"_s << QByteArray("These are notes, not a video.\n");
        QTest::newRow("zeros named .wmv") << u"zeros.wmv"_s << QByteArray(100000, '\0');
        // The literal is split because a hex escape takes every hex digit that follows: in one
        // piece, the A of "AVI" would become part of the last \xff.
        QTest::newRow("a lone RIFF tag") << u"riff.avi"_s
                                         << QByteArray("RIFF\xff\xff\xff\xff"
                                                       "AVI LIST");
        QTest::newRow("an ASF GUID and nothing else")
            << u"guid.wmv"_s << QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");
    }
    void unreadable()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        // isNull(), not isEmpty(), which could not tell the missing file from the one of 0 bytes.
        if (!content.isNull())
            QVERIFY(m_clips.write(name, content));
        const QString report = MediaInfoReport(m_clips.path(name));
        const Sections sections = parse(report);
        // Only the stream sections are ruled out; a General section may or may not be there.
        QVERIFY2(!sections.contains(u"Video"_s) && !sections.contains(u"Audio"_s), qPrintable(report));
        QCOMPARE(MediaInfoReport(m_clips.path(name)), report);
    }

    // With no writer, a plain blocking open for reading would wait forever, so this also checks
    // that the call returns.
    void fifoGivesNoReport()
    {
        QVERIFY(m_clips.makeFifo(u"fifo.avi"_s));
        QCOMPARE(MediaInfoReport(m_clips.path(u"fifo.avi"_s)), QString());
    }

    // Only the container is compared, as 4096 bytes need not be enough to describe the streams.
    void truncatedClipNamesItsContainer()
    {
        QVERIFY(m_clips.truncate(u"clip.avi"_s, u"cut.avi"_s, 4096));
        const Sections report = parse(MediaInfoReport(m_clips.path(u"cut.avi"_s)));
        QCOMPARE(report.value(u"General"_s).value(u"Format"_s), u"AVI"_s);
    }
};

QTEST_GUILESS_MAIN(TestMediaInfo)
#include "tst_mediainfo.moc"
