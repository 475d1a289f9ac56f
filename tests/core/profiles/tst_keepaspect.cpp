#include "base/commandline.h"
#include "base/programdir.h"
#include "core/profiles/encodercommandline.h"
#include "settings/globals.h"
#include "support/mediaclips.h"

#include <algorithm>
#include <cmath>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Real conversions with profiles that keep the picture's shape: clips of
// every shape (wide, tall, anamorphic, turned by their rotation) show a white
// square on grey; in the output the grey picture must sit centred on black
// with the shape of the clip as shown, and the square must still be square
// at the output's pixel shape.
class TestKeepAspect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void shape_data();
    void shape();

private:
    QTemporaryDir m_dir;
};

namespace {
struct TClip
{
    QString Name;
    // The picture as shown, in square pixels; the square is drawn on it.
    int Width;
    int Height;
    // The size it is stored at, when another than Width x Height (the
    // sample aspect ratio then keeps the shape).
    QString StoredSize;
    // Degrees of the rotation the container asks for.
    int Rotation;
};

const QList<TClip> &clips()
{
    static const QList<TClip> all {
        { u"wide 16:9"_s, 640, 360, QString(), 0 },
        { u"tall 9:16"_s, 360, 640, QString(), 0 },
        { u"4:3"_s, 640, 480, QString(), 0 },
        { u"anamorphic 16:9 (720x576, 64:45)"_s, 1024, 576, u"720:576"_s, 0 },
        { u"anamorphic 4:3 (720x576, 16:15)"_s, 768, 576, u"720:576"_s, 0 },
        { u"wide 16:9 turned by 90"_s, 640, 360, QString(), 90 },
        { u"4:3 turned by 270"_s, 640, 480, QString(), 270 },
        { u"anamorphic 16:9 turned by 90"_s, 1024, 576, u"720:576"_s, 90 },
    };
    return all;
}

QString clipFile(const QString &folder, int index)
{
    return folder + u"/clip %1.mp4"_s.arg(index);
}

struct TProfile
{
    QString Name;
    QString VideoFormat;
    int Width;
    int Height;
    // The output's pixel shape, width over height.
    double PixelAspect;
};

enum { Qcif, Sqcif, Qvga };

const QList<TProfile> &profiles()
{
    static const QList<TProfile> all {
        { u"H.263 QCIF"_s, u"h263"_s, 176, 144, 12.0 / 11.0 },
        { u"H.263 SQCIF"_s, u"h263"_s, 128, 96, 12.0 / 11.0 },
        { u"MPEG-4 QVGA"_s, u"mpeg4"_s, 320, 240, 1.0 },
    };
    return all;
}

QByteArray catalogue()
{
    QByteArray xml;
    for (const TProfile &profile : profiles()) {
        const QByteArray width = QByteArray::number(profile.Width);
        const QByteArray height = QByteArray::number(profile.Height);
        xml += "<Profile><Name>" + profile.Name.toUtf8() + "</Name><VideoFormat>"
            + profile.VideoFormat.toUtf8() + "</VideoFormat><FileType>3gp</FileType><FrameRate>15</FrameRate>"
            + "<FrameSize>" + width + "x" + height + "</FrameSize><Width>" + width + "</Width><Height>"
            + height
            + "</Height><KeepAspect>true</KeepAspect><AudioFormat>aac</AudioFormat><Frequency>8000</"
              "Frequency>"
              "<Channel>1</Channel></Profile>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProfilesDef version=\"1.0\"><Kinds KindName=\"3GP\">"
        + xml + "</Kinds></ProfilesDef>\n";
}

// Draws a white square, two thirds of the shorter side, centred on grey.
bool makeClip(const TClip &clip, const QString &path, QString *error)
{
    const int side = std::min(clip.Width, clip.Height) * 2 / 3;
    QString filter
        = u"drawbox=x=%1:y=%2:w=%3:h=%3:color=white:t=fill"_s.arg(QString::number((clip.Width - side) / 2),
            QString::number((clip.Height - side) / 2), QString::number(side));
    if (!clip.StoredSize.isEmpty())
        filter += u",scale="_s + clip.StoredSize;
    const QString drawn = clip.Rotation == 0 ? path : path + u".drawn.mp4"_s;
    if (!MediaClips::runEncoder(
            { u"-f"_s, u"lavfi"_s, u"-i"_s,
                u"color=0x808080:size=%1x%2:rate=25:duration=1"_s.arg(clip.Width).arg(clip.Height), u"-vf"_s,
                filter, u"-c:v"_s, u"mpeg4"_s, u"-q:v"_s, u"2"_s, u"file:"_s + drawn },
            error))
        return false;
    if (clip.Rotation == 0)
        return true;
    // The encoder writes a rotation only when it copies the stream.
    return MediaClips::runEncoder({ u"-i"_s, u"file:"_s + drawn, u"-c"_s, u"copy"_s, u"-metadata:s:v:0"_s,
                                      u"rotate=%1"_s.arg(clip.Rotation), u"file:"_s + path },
        error);
}

// Runs `program`; its standard output, or nothing when it fails.
QByteArray run(const QString &program, const QStringList &arguments, QString *log)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    *log = QString::fromLocal8Bit(process.readAllStandardError().right(2000));
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

// The first frame as 8-bit grey, one byte a pixel, row after row.
class TGreyFrame
{
public:
    TGreyFrame(QByteArray pixels, int width, int height)
        : m_pixels(std::move(pixels))
        , m_width(width)
        , m_height(height)
    { }

    bool isComplete() const { return m_pixels.size() == qsizetype(m_width) * m_height; }
    int at(int x, int y) const { return uchar(m_pixels.at(qsizetype(y) * m_width + x)); }

    // The smallest rectangle holding every pixel brighter than `level`.
    QRect brighterThan(int level) const
    {
        QRect box;
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                if (at(x, y) > level)
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    }

    // The brightest pixel outside `area`.
    int brightestOutside(const QRect &area) const
    {
        int brightest = 0;
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                if (!area.contains(x, y))
                    brightest = std::max(brightest, at(x, y));
            }
        }
        return brightest;
    }

private:
    QByteArray m_pixels;
    int m_width;
    int m_height;
};
} // namespace

void TestKeepAspect::initTestCase()
{
    QVERIFY(m_dir.isValid());
    SetProgramDirectory(m_dir.path());
    GlobalVars.EncoderPath = QStringLiteral(ORVENTO_FFMPEG);
    QFile file(ProgramDirectory() + u"ConvertProfiles.xml"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(catalogue()) > 0);
    file.close();

    for (int i = 0; i < clips().size(); ++i) {
        QString error;
        QVERIFY2(makeClip(clips().at(i), clipFile(m_dir.path(), i), &error), qPrintable(error));
    }
}

void TestKeepAspect::cleanupTestCase()
{
    SetProgramDirectory(QString());
    GlobalVars.EncoderPath.clear();
}

void TestKeepAspect::shape_data()
{
    QTest::addColumn<int>("clip");
    QTest::addColumn<int>("profileIndex");

    const auto add = [](int clip, int profile) {
        QTest::newRow(qPrintable(clips().at(clip).Name + u", "_s + profiles().at(profile).Name))
            << clip << profile;
    };
    for (int i = 0; i < clips().size(); ++i)
        add(i, Qcif);
    for (int i : { 0, 1 })
        add(i, Sqcif);
    for (int i : { 0, 3, 5 })
        add(i, Qvga);
}

void TestKeepAspect::shape()
{
    QFETCH(int, clip);
    QFETCH(int, profileIndex);

    const TClip &source = clips().at(clip);
    const TProfile &profile = profiles().at(profileIndex);
    const QString input = clipFile(m_dir.path(), clip);
    const QString output = OutputPathFor(input);
    QFile::remove(output);
    const QStringList line
        = SplitCommandLine(BuildEncoderCommandLine(input, profile.Name, ResolvedEncoderPath()));
    QVERIFY(line.contains(u"-vf"_s));
    QString log;
    run(line.constFirst(), line.mid(1), &log);
    QVERIFY2(QFileInfo(output).size() > 0, qPrintable(log));

    // Stored at the profile's frame, with the pixel shape the stream has.
    const QJsonObject stream = QJsonDocument::fromJson(run(QStringLiteral(ORVENTO_FFPROBE),
        { u"-v"_s, u"error"_s, u"-select_streams"_s, u"v:0"_s, u"-of"_s, u"json"_s, u"-show_entries"_s,
            u"stream=width,height,sample_aspect_ratio"_s, u"file:"_s + output },
        &log))[u"streams"_s][0]
                                   .toObject();
    QCOMPARE(stream[u"width"_s].toInt(), profile.Width);
    QCOMPARE(stream[u"height"_s].toInt(), profile.Height);
    QCOMPARE(stream[u"sample_aspect_ratio"_s].toString(), profile.PixelAspect > 1 ? u"12:11"_s : u"1:1"_s);

    const TGreyFrame frame(
        run(QStringLiteral(ORVENTO_FFMPEG),
            { u"-nostdin"_s, u"-v"_s, u"error"_s, u"-i"_s, u"file:"_s + output, u"-frames:v"_s, u"1"_s,
                u"-f"_s, u"rawvideo"_s, u"-pix_fmt"_s, u"gray"_s, u"pipe:1"_s },
            &log),
        profile.Width, profile.Height);
    QVERIFY2(frame.isComplete(), qPrintable(log));

    // Where the picture belongs: as large as fits, centred.
    const bool turned = source.Rotation % 180 != 0;
    const double shown = turned ? double(source.Height) / source.Width : double(source.Width) / source.Height;
    const double frameShape = profile.Width * profile.PixelAspect / profile.Height;
    const double width = shown > frameShape ? profile.Width : profile.Height * shown / profile.PixelAspect;
    const double height = shown > frameShape ? profile.Width * profile.PixelAspect / shown : profile.Height;
    const QRect expected(qRound((profile.Width - width) / 2), qRound((profile.Height - height) / 2),
        qRound(width), qRound(height));

    // The grey picture, halfway between black and grey.
    const QRect picture = frame.brighterThan(64);
    const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
    QVERIFY2(near(picture.left(), expected.left()) && near(picture.right(), expected.right())
            && near(picture.top(), expected.top()) && near(picture.bottom(), expected.bottom()),
        qPrintable(u"picture at %1,%2 %3x%4, expected at %5,%6 %7x%8"_s.arg(picture.x())
                       .arg(picture.y())
                       .arg(picture.width())
                       .arg(picture.height())
                       .arg(expected.x())
                       .arg(expected.y())
                       .arg(expected.width())
                       .arg(expected.height())));
    // The bands are black, but for the encoder's blur at the picture's edge.
    QVERIFY2(frame.brightestOutside(expected.adjusted(-2, -2, 2, 2)) < 32,
        qPrintable(u"brightest outside: %1"_s.arg(frame.brightestOutside(expected.adjusted(-2, -2, 2, 2)))));

    // The white square, halfway between grey and white.
    const QRect square = frame.brighterThan(192);
    QVERIFY(square.width() > 10 && square.height() > 10);
    const double squareShape = square.width() * profile.PixelAspect / square.height();
    QVERIFY2(std::abs(squareShape - 1) < 0.04,
        qPrintable(u"the square shows %1 times as wide as high (%2x%3 pixels)"_s.arg(squareShape)
                       .arg(square.width())
                       .arg(square.height())));

    QFile::remove(output);
}

QTEST_GUILESS_MAIN(TestKeepAspect)
#include "tst_keepaspect.moc"
