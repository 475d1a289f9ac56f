/*
 * Checks the functions that describe a listed file and the texts shown for it, from the split of a
 * path to typed times, time ranges and the files left out when adding. A slot ending in _data
 * fills a table, and Qt Test then runs the slot of the same name once per row, which fetches its
 * columns by name. record() writes a real file into a temporary folder, while the other tests work
 * on fixed values. The class has no data members, so no slot depends on another having run before
 * it.
 */
#include "base/sizetext.h"
#include "core/filelist/fileitem.h"

#include <cmath>
#include <optional>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestFileItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void record_data()
    {
        // The column names and types must match the QFETCH lines in record(), which look them up
        // by name at run time.
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << u"a.wmv"_s << u"a.wmv"_s << QString();
        // The last "/" is at index 3, so the folder is "sub/", its slash included, and the name is
        // what follows.
        QTest::newRow("sub-folder") << u"sub/b.avi"_s << u"b.avi"_s << u"sub/"_s;
        QTest::newRow("no extension") << u"c"_s << u"c"_s << QString();
        // The point belongs to the folder here, so it must not be taken for the start of an
        // extension.
        QTest::newRow("dotted folder, no extension") << u"d.e/f"_s << u"f"_s << u"d.e/"_s;
        // A Unix file name may hold quotes, "$(" and newlines; the item has to carry them
        // unchanged, neither escaped nor cut.
        QTest::newRow("quotes and substitution")
            << u"say \"hi\" $(touch x).mpg"_s << u"say \"hi\" $(touch x).mpg"_s << QString();
        QTest::newRow("newline and leading minus") << u"-a\nb.wmv"_s << u"-a\nb.wmv"_s << QString();
        QTest::newRow("non-ASCII") << u"\u89C6\u9891/\u00E9t\u00E9.avi"_s << u"\u00E9t\u00E9.avi"_s
                                   << u"\u89C6\u9891/"_s;
    }
    // Name and folder split at the last "/", join back to the path, and the
    // size and date are the file's.
    void record()
    {
        QFETCH(QString, relative);
        QFETCH(QString, name);
        QFETCH(QString, folder);
        // Removed with its content at the end of the row, so one row's file cannot be found by the
        // next.
        QTemporaryDir dir;
        const QString path = dir.filePath(relative);
        // For "sub/b.avi" this makes "sub"; for "a.wmv" it is the temporary folder itself, which
        // already exists. A failure here shows up when the file is opened below.
        QDir().mkpath(path.left(path.lastIndexOf(u'/')));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1234, 'x'));
        // Writes out the buffered bytes; before this, the size on disk could still be less than
        // 1234.
        file.close();

        const TFileItem item = MakeFileItem(path);
        QCOMPARE(item.Name, name);
        // The folder part ends with "/", so a file right in the temporary folder gets that
        // folder's path plus one slash.
        QCOMPARE(item.Path, dir.path() + u'/' + folder);
        QCOMPARE(item.FullPath(), path);
        QCOMPARE(item.Size, 1234);
        QCOMPARE(item.ModifiedDate, QFileInfo(path).lastModified());
        // Two QDateTime values are equal when they name the same instant, so the comparison above
        // would also pass for a UTC value. This line checks that the date is kept in local time.
        QCOMPARE(item.ModifiedDate.timeSpec(), Qt::LocalTime);
    }

    // A path with no file behind it still gives an item: name and folder come from the text alone,
    // the size is -1 and the date is invalid. The two text functions must cope with both values.
    void vanishedFile()
    {
        const TFileItem item = MakeFileItem(u"/no/such/folder/x.avi"_s);
        QCOMPARE(item.Name, u"x.avi"_s);
        QCOMPARE(item.Path, u"/no/such/folder/"_s);
        QCOMPARE(item.Size, -1);
        QVERIFY(!item.ModifiedDate.isValid());
        QCOMPARE(FileSizeText(item.Size), u"-1"_s);
        QCOMPARE(FileDateText(item.ModifiedDate), QString());
    }

    void sizeText_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        // The locales are named outright, so the expected texts do not depend on the settings of
        // the machine that runs the test.
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        const QLocale german(QLocale::German, QLocale::Germany);
        QTest::newRow("English grouping") << english << qint64(1234567) << u"1,234,567"_s;
        QTest::newRow("German grouping") << german << qint64(1234567) << u"1.234.567"_s;
        QTest::newRow("small") << english << qint64(999) << u"999"_s;
        QTest::newRow("zero") << english << qint64(0) << u"0"_s;
        QTest::newRow("unavailable") << english << qint64(-1) << u"-1"_s;
        // 5,000,000,000 is above 2^32 (4,294,967,296); cut to 32 bits it would read 705,032,704.
        QTest::newRow("beyond 4 GiB") << english << qint64(5000000000) << u"5,000,000,000"_s;
    }
    void sizeText()
    {
        QFETCH(QLocale, locale);
        QFETCH(qint64, size);
        QFETCH(QString, text);
        QCOMPARE(FileSizeText(size, locale), text);
    }

    void dateText()
    {
        // Day 4 and month 3 differ, so a swapped order shows, and 17 hours tells a 24-hour clock
        // from a 12-hour one.
        const QDateTime when(QDate(2026, 3, 4), QTime(17, 5, 9));
        // The short formats of each locale: day before month in German, a
        // 12-hour clock in American English.
        const QString english = FileDateText(when, QLocale(QLocale::English, QLocale::UnitedStates));
        // The blank before "PM" is left out of the check, because locale data may use an ordinary
        // space or a narrow no-break space there.
        QVERIFY2(english.startsWith(u"3/4/26 5:05"_s) && english.endsWith(u"PM"_s), qPrintable(english));
        const QLocale german(QLocale::German, QLocale::Germany);
        QCOMPARE(FileDateText(when, german), u"04.03.26 17:05"_s);
    }

    void typeText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("wmv") << u"a.wmv"_s << u"WMV file"_s;
        QTest::newRow("mpeg") << u"b.mpeg"_s << u"MPEG file"_s;
        QTest::newRow("already upper") << u"C.AVI"_s << u"AVI file"_s;
        // What follows the last point counts: "mpg", not "tar.mpg".
        QTest::newRow("last extension") << u"d.tar.mpg"_s << u"MPG file"_s;
        // With no extension the text keeps its leading blank, and a point with nothing after it
        // gives the same.
        QTest::newRow("none") << u"e"_s << u" file"_s;
        QTest::newRow("trailing point") << u"f."_s << u" file"_s;
    }
    void typeText()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QCOMPARE(FileTypeText(name), text);
    }

    // A time as the user types it: seconds, m:ss, h:mm:ss, with a fraction
    // of a second; a clock's fields after the first count to 60.
    void typedTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("seconds");
        QTest::newRow("seconds") << u"90"_s << std::optional<double>(90);
        QTest::newRow("fraction") << u"12.5"_s << std::optional<double>(12.5);
        QTest::newRow("m:ss") << u"1:29"_s << std::optional<double>(89);
        QTest::newRow("m:ss with a fraction, blanks") << u" 1:29.5 "_s << std::optional<double>(89.5);
        // 1 * 3600 + 2 * 60 + 3 = 3723.
        QTest::newRow("h:mm:ss") << u"1:02:03"_s << std::optional<double>(3723);
        // The first field has no upper limit: 75 * 60 = 4500. Only the fields after it must stay
        // below 60, as the next two rows show.
        QTest::newRow("minutes past 59") << u"75:00"_s << std::optional<double>(4500);
        QTest::newRow("60 seconds in a clock") << u"1:60"_s << std::optional<double>();
        QTest::newRow("60 minutes in a clock") << u"1:60:00"_s << std::optional<double>();
        QTest::newRow("negative") << u"-5"_s << std::optional<double>();
        QTest::newRow("a unit") << u"90s"_s << std::optional<double>();
        // Empty text is refused like the other bad input, rather than read as 0 seconds.
        QTest::newRow("empty") << QString() << std::optional<double>();
        QTest::newRow("too many fields") << u"1:2:3:4"_s << std::optional<double>();
    }
    void typedTime()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, seconds);
        QCOMPARE(ParseDurationText(text), seconds);
        // Whole seconds must survive being written as text and read back. Rows such as 12.5 are
        // left out, since floor gives 12, and refused rows hold no value, so that is tested before
        // the dereference.
        if (seconds && *seconds == std::floor(*seconds))
            QCOMPARE(ParseDurationText(DurationText(*seconds)), seconds);
    }

    // A range's length in a file: its end cut to the file's; unknown when
    // neither is known.
    void rangeLength_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<std::optional<double>>("end");
        QTest::addColumn<std::optional<double>>("duration");
        QTest::addColumn<std::optional<double>>("length");
        QTest::addColumn<QString>("text");
        QTest::newRow("inside") << 10.0 << std::optional<double>(70) << std::optional<double>(120)
                                << std::optional<double>(60) << u"0:10\u20131:10"_s;
        // The length stops at the file's end, 120 - 10 = 110, but the text keeps the end as given:
        // 200 seconds is 3:20.
        QTest::newRow("end past the file") << 10.0 << std::optional<double>(200) << std::optional<double>(120)
                                           << std::optional<double>(110) << u"0:10\u20133:20"_s;
        QTest::newRow("to the file's end") << 30.0 << std::optional<double>() << std::optional<double>(120)
                                           << std::optional<double>(90) << u"from 0:30"_s;
        QTest::newRow("length unknown") << 30.0 << std::optional<double>() << std::optional<double>()
                                        << std::optional<double>() << u"from 0:30"_s;
        // With the file's length unknown the given end is trusted: 45 - 0 = 45.
        QTest::newRow("file unknown") << 0.0 << std::optional<double>(45) << std::optional<double>()
                                      << std::optional<double>(45) << u"0:00\u20130:45"_s;
        // The length is 0 here, not 120 - 200 = -80.
        QTest::newRow("starts after the file")
            << 200.0 << std::optional<double>() << std::optional<double>(120) << std::optional<double>(0)
            << u"from 3:20"_s;
    }
    void rangeLength()
    {
        QFETCH(double, start);
        QFETCH(std::optional<double>, end);
        QFETCH(std::optional<double>, duration);
        QFETCH(std::optional<double>, length);
        QFETCH(QString, text);
        const TTimeRange range { start, end };
        QCOMPARE(range.LengthIn(duration), length);
        QCOMPARE(TimeRangeText(range), text);
    }

    void tooLongNames()
    {
        // The choices are listed by hand, so a new one has to be added here to be covered.
        for (const TTooLong choice : { TTooLong::Fail, TTooLong::Split, TTooLong::Trim })
            QCOMPARE(TooLongFromName(TooLongName(choice)), std::optional<TTooLong>(choice));
        // The round trip above would pass with any set of distinct names; this pins one spelling.
        // The next line shows that reading a name minds upper and lower case.
        QCOMPARE(TooLongName(TTooLong::Split), u"split"_s);
        QCOMPARE(TooLongFromName(u"Split"_s), std::optional<TTooLong>());
        QCOMPARE(TooLongFromName(QString()), std::optional<TTooLong>());
    }

    void wavIsSkipped_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("wav") << u"/v/b.wav"_s << true;
        QTest::newRow("upper case WAV goes on") << u"/v/B.WAV"_s << false;
        QTest::newRow("wav folder") << u"/v.wav/b"_s << false;
        QTest::newRow("wav inside the name") << u"/v/b.wav.avi"_s << false;
        // A name that is nothing but ".wav" counts as ending in it.
        QTest::newRow("hidden wav") << u"/v/.wav"_s << true;
        QTest::newRow("avi") << u"/v/a.avi"_s << false;
    }
    void wavIsSkipped()
    {
        QFETCH(QString, path);
        QFETCH(bool, skipped);
        QCOMPARE(IsSkippedWhenAdding(path), skipped);
    }
};

QTEST_GUILESS_MAIN(TestFileItem)
#include "tst_fileitem.moc"
