// What this machine can encode, asked of the real encoder, the real AMR-NB
// helper and GStreamer, and of a scripted encoder built without h263: a
// profile that cannot run is named with the piece that is missing.
#include "core/conversion/encoderabilities.h"
#include "core/profiles/convertprofiles.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Qt Test runs init() before and cleanup() after every test function and every data row. The
// helper path and the remembered encoder answers live outside this class, so without that reset
// one row could see what another row set.
class TestEncoderAbilities : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void encodableNames_data();
    void encodableNames();
    void realEncoderLists();
    void profiles_data();
    void profiles();
    void gstreamerWithoutPlugins();

private:
    // Builds a profile by writing a catalogue that holds just that one and loading it back, so the
    // tests get it the way a catalogue file delivers it.
    TXMLProfileType Profile(const QByteArray &video, const QByteArray &audio);

    QTemporaryDir m_dir;
    // Counts the catalogues written so far; it gives each call of Profile() a file name of its
    // own.
    int m_catalogues = 0;
};

TXMLProfileType TestEncoderAbilities::Profile(const QByteArray &video, const QByteArray &audio)
{
    // The first call writes catalogue1.xml, the next catalogue2.xml, so no load meets a file left
    // by an earlier one.
    const QString path = m_dir.filePath(u"catalogue%1.xml"_s.arg(++m_catalogues));
    // A file that cannot be written fails the load below, and the test with it.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProfilesDef version=\"1.0\"><Kinds "
                   "KindName=\"3GP\">"
                   "<Profile><Name>P</Name><VideoFormat>"
            + video + "</VideoFormat><FrameRate>15</FrameRate><FrameSize>176x144</FrameSize><AudioFormat>"
            + audio
            + "</AudioFormat><Frequency>8000</Frequency><Channel>1</Channel></Profile></Kinds></"
              "ProfilesDef>\n");
    file.close();
    // The name asked for has to match the Name element written above.
    return *FindProfile(LoadProfilesDef(path), u"P"_s);
}

void TestEncoderAbilities::initTestCase()
{
    // All paths of the tests lie in this directory. When this check fails, Qt Test runs none of
    // the test functions.
    QVERIFY(m_dir.isValid());
}

void TestEncoderAbilities::init()
{
    // Answers are kept between calls, so they are dropped before each row; otherwise a row that
    // changes the helper or the environment could get an older answer.
    ForgetEncoderAbilities();
    SetAmrHelperPath(QStringLiteral(ORVENTO_AMRNB_HELPER));
}

void TestEncoderAbilities::cleanup()
{
    ForgetEncoderAbilities();
    SetAmrHelperPath(QString());
}

void TestEncoderAbilities::encodableNames_data()
{
    QTest::addColumn<QByteArray>("listing");
    // No value means that no codec list was recognised; an empty list means that one was found but
    // names nothing that can be encoded.
    QTest::addColumn<std::optional<QStringList>>("names");

    // The dashes end the legend. The legend line for encoding has an E in the flag column itself,
    // yet it must not yield a name.
    const QByteArray head = "Codecs:\n D..... = Decoding supported\n .E.... = Encoding supported\n -------\n";
    // Both the codec's own name and the names after "encoders:" count, so a profile may ask for
    // h264 or for libx264.
    QTest::newRow("encoders named apart")
        << head + " DEV.LS h264   H.264 (decoders: h264 ) (encoders: libx264 libx264rgb )\n"
        << std::optional<QStringList>(QStringList { u"h264"_s, u"libx264"_s, u"libx264rgb"_s });
    // amr_nb has no E flag and drops out with its decoder. aac stays, but aac_fixed stands only
    // among the decoders and is not taken.
    QTest::newRow("decoding only is left out")
        << head + " D.AIL. amr_nb  AMR-NB (decoders: amrnb )\n DEAIL. aac   AAC (decoders: aac aac_fixed )\n"
        << std::optional<QStringList>(QStringList { u"aac"_s });
    // The h263 line has the right flags but stands before the dashes, so the result is an empty
    // set and not a missing one.
    QTest::newRow("lines before the list are no codecs")
        << QByteArray(" DEV.L. h263 H.263\n") + head << std::optional<QStringList>(QStringList());
    QTest::newRow("no list at all") << QByteArray("ffmpeg: unrecognized option '-codecs'\n")
                                    << std::optional<QStringList>();
    QTest::newRow("nothing") << QByteArray() << std::optional<QStringList>();
}

void TestEncoderAbilities::encodableNames()
{
    QFETCH(QByteArray, listing);
    QFETCH(std::optional<QStringList>, names);

    const std::optional<QSet<QString>> found = EncodableNames(listing);
    // Presence is compared first: QCOMPARE leaves the function on a mismatch, so below this line
    // both are set or neither is.
    QCOMPARE(found.has_value(), names.has_value());
    if (names)
        QCOMPARE(*found, QSet<QString>(names->begin(), names->end()));
}

void TestEncoderAbilities::realEncoderLists()
{
    QProcess encoder;
    encoder.start(QStringLiteral(ORVENTO_FFMPEG), { u"-hide_banner"_s, u"-codecs"_s });
    QVERIFY(encoder.waitForFinished(30000));
    const std::optional<QSet<QString>> names = EncodableNames(encoder.readAllStandardOutput());
    QVERIFY(names);
    // The profile rows below ask this same encoder for h263 and aac, so they rest on these names
    // being found. The name is passed along as the failure message.
    for (const QString &name : { u"h263"_s, u"mpeg4"_s, u"aac"_s })
        QVERIFY2(names->contains(name), qPrintable(name));
}

void TestEncoderAbilities::profiles_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QByteArray>("video");
    QTest::addColumn<QByteArray>("audio");
    QTest::addColumn<QString>("helper");
    // The expected message; empty when nothing is missing and the profile can run.
    QTest::addColumn<QString>("missing");

    const QString ffmpeg = QStringLiteral(ORVENTO_FFMPEG);
    const QString scripted = QStringLiteral(HELPER_SCRIPTEDENCODER);
    const QString helper = QStringLiteral(ORVENTO_AMRNB_HELPER);
    QTest::newRow("H.263 and AAC") << ffmpeg << QByteArray("h263") << QByteArray("aac") << helper
                                   << QString();
    QTest::newRow("AMR-NB by GStreamer")
        << ffmpeg << QByteArray("h263") << QByteArray("amr_nb") << helper << QString();
    // The message names the encoder by its file name, without the directory.
    QTest::newRow("an encoder without h263") << scripted << QByteArray("h263") << QByteArray("aac") << helper
                                             << u"this helper_scriptedencoder has no h263 encoder"_s;
    // The scripted encoder refused h263 in the row above but lists "tick", so the answer follows
    // the encoder's own list and no fixed set of codecs.
    QTest::newRow("its own modes") << scripted << QByteArray("tick") << QByteArray("aac") << helper
                                   << QString();
    QTest::newRow("an audio codec it lacks") << ffmpeg << QByteArray("h263") << QByteArray("no_such_codec")
                                             << helper << u"this ffmpeg has no no_such_codec encoder"_s;
    // The directory "gone" is never created, so this helper cannot start. The message quotes the
    // full path that was tried.
    QTest::newRow("no AMR-NB helper")
        << ffmpeg << QByteArray("h263") << QByteArray("amr_nb") << m_dir.filePath(u"gone/orvento-amrnb"_s)
        << u"the program's AMR-NB helper \"%1\" cannot run"_s.arg(m_dir.filePath(u"gone/orvento-amrnb"_s));
    // An encoder that cannot be asked is not doubted: its run says why.
    QTest::newRow("no encoder") << m_dir.filePath(u"gone/ffmpeg"_s) << QByteArray("h263") << QByteArray("aac")
                                << helper << QString();
}

void TestEncoderAbilities::profiles()
{
    QFETCH(QString, encoder);
    QFETCH(QByteArray, video);
    QFETCH(QByteArray, audio);
    QFETCH(QString, helper);
    QFETCH(QString, missing);

    // Replaces the path set by init(), and has to come before the first question because the
    // answer depends on it.
    SetAmrHelperPath(helper);
    const TXMLProfileType profile = Profile(video, audio);
    QCOMPARE(ProfileUnavailable(encoder, profile), missing);
    // Asked once: the same answer again.
    QCOMPARE(ProfileUnavailable(encoder, profile), missing);
}

// GStreamer that finds no plugins: the helper names what is missing, and the
// message the packages that hold it.
void TestEncoderAbilities::gstreamerWithoutPlugins()
{
    const QByteArray saved = qgetenv("GST_PLUGIN_SYSTEM_PATH_1_0");
    const QByteArray savedRegistry = qgetenv("GST_REGISTRY_1_0");
    // A failing QCOMPARE returns early, so the restoring is left to a guard that runs on every way
    // out. qgetenv gives an empty array for an unset variable, which is why an empty saved value
    // ends in unsetting it.
    const auto restore = qScopeGuard([&] {
        qputenv("GST_PLUGIN_SYSTEM_PATH_1_0", saved);
        qputenv("GST_REGISTRY_1_0", savedRegistry);
        if (saved.isEmpty())
            qunsetenv("GST_PLUGIN_SYSTEM_PATH_1_0");
        if (savedRegistry.isEmpty())
            qunsetenv("GST_REGISTRY_1_0");
    });
    // The directory is never created, so no system plugins turn up there. The separate registry
    // file keeps GStreamer from using the plugin list it has cached for the user. Both must be set
    // before the question below.
    qputenv("GST_PLUGIN_SYSTEM_PATH_1_0", m_dir.filePath(u"no-plugins"_s).toLocal8Bit());
    qputenv("GST_REGISTRY_1_0", m_dir.filePath(u"registry.bin"_s).toLocal8Bit());
    const QString missing = ProfileUnavailable(QStringLiteral(ORVENTO_FFMPEG), Profile("h263", "amr_nb"));
    // Seven elements are missing but only four packages are named: a package that holds several of
    // them is listed once.
    QCOMPARE(missing,
        u"GStreamer has no filesrc, wavparse, audioconvert, audioresample, amrnbenc, 3gppmux, filesink here "
        u"(install libgstreamer1.0-0, gstreamer1.0-plugins-good, gstreamer1.0-plugins-base, "
        u"gstreamer1.0-plugins-ugly)"_s);
}

QTEST_GUILESS_MAIN(TestEncoderAbilities)
#include "tst_encoderabilities.moc"
