// "Set range…": times typed or picked, what the dialog accepts, and the
// stills of the moments it names, made by the real encoder from a clip
// whose picture turns red half way.
#include "app/rangedialog.h"
#include "support/mediaclips.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
bool IsRed(const QPixmap &still)
{
    const QColor centre = still.toImage().pixelColor(still.width() / 2, still.height() / 2);
    return centre.red() > 200 && centre.green() < 60 && centre.blue() < 60;
}
} // namespace

class TestRangeDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_clip = m_dir.filePath(u"-a \"b\" \u00e9t\u00e9.avi"_s);
        QString error;
        QVERIFY2(MediaClips::runEncoder(
                     { u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=320x240:rate=25:duration=3"_s, u"-f"_s,
                         u"lavfi"_s, u"-i"_s, u"color=c=red:size=320x240:rate=25:duration=3"_s,
                         u"-filter_complex"_s, u"[0][1]concat=n=2:v=1[v]"_s, u"-map"_s, u"[v]"_s, u"-c:v"_s,
                         u"mpeg4"_s, u"-q:v"_s, u"3"_s, u"-f"_s, u"avi"_s, u"file:"_s + m_clip },
                     &error),
            qPrintable(error));
    }

    // What the user types decides OK; the dialog says what is wrong.
    void validation_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<std::optional<TTimeRange>>("range");
        QTest::newRow("start and end")
            << u"0:02"_s << u"0:05"_s << QString() << std::optional<TTimeRange>(TTimeRange { 2, 5 });
        QTest::newRow("seconds and a fraction")
            << u"1.5"_s << u"4"_s << QString() << std::optional<TTimeRange>(TTimeRange { 1.5, 4 });
        QTest::newRow("to the end") << u"0:03"_s << QString() << QString()
                                    << std::optional<TTimeRange>(TTimeRange { 3, std::nullopt });
        QTest::newRow("the whole clip") << u"0:00"_s << QString() << QString() << std::optional<TTimeRange>();
        QTest::newRow("no time") << u"a minute"_s << QString()
                                 << u"The start \"a minute\" is no time such as 1:30."_s
                                 << std::optional<TTimeRange>();
        QTest::newRow("end before the start")
            << u"0:04"_s << u"0:02"_s << u"The end must come after the start."_s
            << std::optional<TTimeRange>();
        QTest::newRow("start past the clip")
            << u"0:07"_s << QString() << u"The start must come before the clip's end (0:06)."_s
            << std::optional<TTimeRange>();
    }
    void validation()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, problem);
        QFETCH(std::optional<TTimeRange>, range);
        TRangeDialog dialog(m_clip, 6.0, std::nullopt, QStringLiteral(ORVENTO_FFMPEG));
        dialog.StartEdit()->clear();
        QTest::keyClicks(dialog.StartEdit(), start);
        QTest::keyClicks(dialog.EndEdit(), end);
        QCOMPARE(dialog.Problem(), problem);
        QCOMPARE(dialog.OkButton()->isEnabled(), problem.isEmpty());
        QCOMPARE(dialog.Range(), range);
    }

    // A range the row has already is shown; "Whole clip" takes it away.
    void wholeClip()
    {
        TRangeDialog dialog(m_clip, 6.0, TTimeRange { 1.5, 4 }, QStringLiteral(ORVENTO_FFMPEG));
        QCOMPARE(dialog.StartEdit()->text(), u"0:01.5"_s);
        QCOMPARE(dialog.EndEdit()->text(), u"0:04"_s);
        QCOMPARE(dialog.Range(), std::optional<TTimeRange>(TTimeRange { 1.5, 4 }));
        dialog.WholeClipButton()->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Range(), std::optional<TTimeRange>());
    }

    // Each side shows the picture of its moment: the start the moving
    // picture, an end in the red half red.
    void stillsOfTheMoments()
    {
        TRangeDialog dialog(m_clip, 6.0, std::nullopt, QStringLiteral(ORVENTO_FFMPEG));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.StartStill().isNull(), 20000);
        QVERIFY(!IsRed(dialog.StartStill()));
        QTest::keyClicks(dialog.EndEdit(), u"0:05"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.EndStill().isNull(), 20000);
        QVERIFY(IsRed(dialog.EndStill()));
        // Back into the moving picture: the end's still follows.
        dialog.EndEdit()->clear();
        QTest::keyClicks(dialog.EndEdit(), u"0:02"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!IsRed(dialog.EndStill()), 20000);
    }

private:
    QTemporaryDir m_dir;
    QString m_clip;
};

QTEST_MAIN(TestRangeDialog)
#include "tst_rangedialog.moc"
