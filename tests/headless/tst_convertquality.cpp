// The picture's score of every output of orvento --convert: in the JSON
// event and the line, under a floor of the user's, and not at all when the
// settings file turns it off.
#include "support/headlessprogram.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString Qvga = u"MPEG-4 320x240, 15 fps, AAC stereo 22 kHz"_s;
const QString Qcif = u"H.263 176x144, 15 fps, AAC mono 8 kHz"_s;
} // namespace

class TestConvertQuality : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_clips.isValid());
        QVERIFY(m_program.IsReady());
        QString error;
        QVERIFY2(MediaClips::makeOf(
                     m_clips.filePath(u"calm.avi"_s), u"smptebars=size=320x240:rate=25"_s, 6, &error),
            qPrintable(error));
        QVERIFY2(MediaClips::makeOf(m_clips.filePath(u"busy.avi"_s),
                     u"testsrc2=size=640x480:rate=25,noise=alls=20:allf=t"_s, 20, &error),
            qPrintable(error));
    }

    // A calm picture at QVGA scores good; a busy one squeezed into 100 KB
    // scores lower, and under a floor of 0.9 it is poor, with what parts
    // would make of it; the summary counts it.
    void scores()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString calm = folder.filePath(u"calm \"1\".avi"_s);
        const QString busy = folder.filePath(u"-busy.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"calm.avi"_s), calm));
        QVERIFY(QFile::copy(m_clips.filePath(u"busy.avi"_s), busy));
        const THeadlessProgram::TResult good
            = m_program.Run({ u"--convert"_s, u"--json"_s, u"--profile"_s, Qvga, u"--"_s, calm });
        QVERIFY2(good.ExitCode == 0, good.Err.constData());
        const QJsonObject calmEnd = EndOf(JsonEvents(good.Out), calm);
        QCOMPARE(calmEnd.value(u"event"_s).toString(), u"converted"_s);
        QVERIFY2(calmEnd.value(u"ssim"_s).toDouble() >= 0.95, good.Out.constData());
        QCOMPARE(calmEnd.value(u"poor"_s).toBool(), false);
        QVERIFY2(calmEnd.value(u"quality"_s).toString().endsWith(u", good"_s), good.Out.constData());
        QVERIFY2(good.Err.contains(", picture: "), good.Err.constData());

        const THeadlessProgram::TResult squeezed
            = m_program.Run({ u"--convert"_s, u"--json"_s, u"--profile"_s, Qcif, u"--max-size"_s, u"100k"_s,
                u"--quality-floor"_s, u"0.9"_s, u"--"_s, busy });
        QVERIFY2(squeezed.ExitCode == 0, squeezed.Err.constData());
        const QJsonObject busyEnd = EndOf(JsonEvents(squeezed.Out), busy);
        const double score = busyEnd.value(u"ssim"_s).toDouble();
        QVERIFY2(score > 0 && score <= calmEnd.value(u"ssim"_s).toDouble() - 0.1, squeezed.Out.constData());
        // Squeezed this far the picture is poor, under the floor, and the
        // advice says what parts would make of it.
        QVERIFY2(score < 0.85, squeezed.Out.constData());
        QCOMPARE(busyEnd.value(u"poor"_s).toBool(), true);
        const QString quality = busyEnd.value(u"quality"_s).toString();
        QVERIFY2(quality.startsWith(u"picture: 0."_s) && quality.contains(u", poor at 100 KB; "_s), qPrintable(quality));
        QVERIFY2(quality.contains(u" parts would each score about 0."_s), qPrintable(quality));
        QVERIFY2(squeezed.Err.contains("1 with a poor picture"), squeezed.Err.constData());
    }

    // QualityScore=0: no measure runs and no event carries a score.
    void turnedOff()
    {
        THeadlessProgram program;
        QVERIFY(program.IsReady());
        QVERIFY(program.WriteSettings({ "QualityScore=0" }));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString calm = folder.filePath(u"calm.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"calm.avi"_s), calm));
        const THeadlessProgram::TResult result = program.Run({ u"--convert"_s, u"--json"_s, calm });
        QVERIFY2(result.ExitCode == 0, result.Err.constData());
        const QJsonObject end = EndOf(JsonEvents(result.Out), calm);
        QCOMPARE(end.value(u"event"_s).toString(), u"converted"_s);
        QVERIFY(!end.contains(u"ssim"_s));
        QVERIFY(!result.Err.contains("picture:"));
    }

private:
    QTemporaryDir m_clips;
    THeadlessProgram m_program;
};

QTEST_GUILESS_MAIN(TestConvertQuality)
#include "tst_convertquality.moc"
