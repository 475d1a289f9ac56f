#include "core/filelist/fileitem.h"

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
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << u"a.wmv"_s << u"a.wmv"_s << QString();
        QTest::newRow("sub-folder") << u"sub/b.avi"_s << u"b.avi"_s << u"sub/"_s;
        QTest::newRow("no extension") << u"c"_s << u"c"_s << QString();
        QTest::newRow("dotted folder, no extension") << u"d.e/f"_s << u"f"_s << u"d.e/"_s;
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
        QTemporaryDir dir;
        const QString path = dir.filePath(relative);
        QDir().mkpath(path.left(path.lastIndexOf(u'/')));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1234, 'x'));
        file.close();

        const TFileItem item = MakeFileItem(path);
        QCOMPARE(item.Name, name);
        QCOMPARE(item.Path, dir.path() + u'/' + folder);
        QCOMPARE(item.FullPath(), path);
        QCOMPARE(item.Size, 1234);
        QCOMPARE(item.ModifiedDate, QFileInfo(path).lastModified());
        QCOMPARE(item.ModifiedDate.timeSpec(), Qt::LocalTime);
    }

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
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        const QLocale german(QLocale::German, QLocale::Germany);
        QTest::newRow("English grouping") << english << qint64(1234567) << u"1,234,567"_s;
        QTest::newRow("German grouping") << german << qint64(1234567) << u"1.234.567"_s;
        QTest::newRow("small") << english << qint64(999) << u"999"_s;
        QTest::newRow("zero") << english << qint64(0) << u"0"_s;
        QTest::newRow("unavailable") << english << qint64(-1) << u"-1"_s;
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
        const QDateTime when(QDate(2026, 3, 4), QTime(17, 5, 9));
        // The short formats of each locale: day before month in German, a
        // 12-hour clock in American English.
        const QString english = FileDateText(when, QLocale(QLocale::English, QLocale::UnitedStates));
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
        QTest::newRow("last extension") << u"d.tar.mpg"_s << u"MPG file"_s;
        QTest::newRow("none") << u"e"_s << u" file"_s;
        QTest::newRow("trailing point") << u"f."_s << u" file"_s;
    }
    void typeText()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QCOMPARE(FileTypeText(name), text);
    }

    void wavIsSkipped_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("wav") << u"/v/b.wav"_s << true;
        QTest::newRow("upper case WAV goes on") << u"/v/B.WAV"_s << false;
        QTest::newRow("wav folder") << u"/v.wav/b"_s << false;
        QTest::newRow("wav inside the name") << u"/v/b.wav.avi"_s << false;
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
