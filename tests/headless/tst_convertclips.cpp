// Parts of clips, converted by the built program with the real encoder: a
// time range of every file (--start, --end).
#include "support/headlessprogram.h"
#include "support/videoprobe.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestConvertClips : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_clips.isValid());
        QVERIFY(m_program.IsReady());
        QString error;
        QVERIFY2(MediaClips::makeOf(
                     m_clips.filePath(u"twenty.avi"_s), u"testsrc2=size=320x240:rate=25"_s, 20, &error),
            qPrintable(error));
    }

    // Only the range is converted: the output lasts as long as the range
    // (as far as the file goes), picture and sound, and is judged against
    // the range, not the whole input.
    void range_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<double>("seconds");
        QTest::newRow("start and end")
            << QStringList { u"--start"_s, u"0:04"_s, u"--end"_s, u"0:11.5"_s } << 7.5;
        QTest::newRow("from a start") << QStringList { u"--start=15"_s } << 5.0;
        QTest::newRow("an end past the file") << QStringList { u"--start=12"_s, u"--end=1:00"_s } << 8.0;
    }
    void range()
    {
        QFETCH(QStringList, options);
        QFETCH(double, seconds);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString input = folder.filePath(u"-a \"b\" \u00e9.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"twenty.avi"_s), input));
        const THeadlessProgram::TResult result = m_program.Run(
            QStringList { u"--convert"_s, u"--json"_s } + options + QStringList { u"--"_s, input });
        QVERIFY2(!result.Crashed && result.ExitCode == 0, result.Err.constData());
        const QJsonObject end = EndOf(JsonEvents(result.Out), input);
        QCOMPARE(end.value(u"event"_s).toString(), u"converted"_s);
        QVERIFY(end.value(u"checked"_s).toBool());
        QString error;
        const QList<QJsonObject> streams
            = VideoProbe::streams(folder.filePath(u"-a \"b\" \u00e9.3gp"_s), &error);
        for (const QString &type : { u"video"_s, u"audio"_s }) {
            const double length
                = VideoProbe::streamOf(streams, type).value(u"duration"_s).toString().toDouble();
            QVERIFY2(
                qAbs(length - seconds) < 0.25, qPrintable(u"%1: %2 s %3"_s.arg(type).arg(length).arg(error)));
        }
    }

private:
    QTemporaryDir m_clips;
    THeadlessProgram m_program;
};

QTEST_GUILESS_MAIN(TestConvertClips)
#include "tst_convertclips.moc"
