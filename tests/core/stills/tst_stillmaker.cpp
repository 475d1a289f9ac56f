#include "core/media/mediafacts.h"
#include "core/stills/stillmaker.h"
#include "support/mediaclips.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The stills of files, made with the real encoder and MediaInfo on clips
// the test makes.
class TestStillMaker : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    TMediaFacts m_facts;

    QString cacheFolder() const { return m_dir.filePath(u"cache/stills"_s); }

    // Asks for the still of `path` and waits for its answer: the still, or
    // empty when the maker gave none.
    static QString madeStill(TStillMaker &maker, const QString &path)
    {
        QSignalSpy made(&maker, &TStillMaker::Made);
        QSignalSpy failed(&maker, &TStillMaker::Failed);
        if (const std::optional<QString> still = maker.Request(path))
            return *still;
        if (!QTest::qWaitFor([&] { return !made.isEmpty() || !failed.isEmpty(); }, 60000))
            return u"(no answer)"_s;
        if (!made.isEmpty()) {
            if (made.constFirst().at(0).toString() != path)
                return u"(another file)"_s;
            return made.constFirst().at(1).toString();
        }
        return QString();
    }

    QString makeClip(const QString &name, MediaClips::Kind kind, double seconds)
    {
        const QString path = m_dir.filePath(name);
        QString error;
        if (!MediaClips::make(path, kind, seconds, &error))
            qWarning("%s", qPrintable(error));
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        SetMediaInfoHelperPath(QStringLiteral(ORVENTO_MEDIAINFO_HELPER));
    }

    void cleanupTestCase() { CloseIdleMediaHelpers(); }

    void defaultFolderIsTheUsersCache()
    {
        QCOMPARE(DefaultStillCacheFolder(),
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/stills"_s);
    }

    // A still is a small PNG of the picture; asked again, in this run or
    // the next, it comes from the cache without the encoder.
    void madeOnceThenCached()
    {
        // A name that would be options, a shell's words and a pattern.
        const QString clip = makeClip(u"-y %d ;$(x) 'a'.avi"_s, MediaClips::Kind::Avi, 3);
        QVERIFY(QFileInfo(clip).isFile());
        TStillMaker maker(QStringLiteral(ORVENTO_FFMPEG), m_facts, cacheFolder());
        QVERIFY(!maker.CachedStill(clip));
        const QString still = madeStill(maker, clip);
        QVERIFY2(!still.isEmpty() && !still.startsWith(u'('), qPrintable(still));
        QVERIFY(still.startsWith(cacheFolder() + u'/'));
        QCOMPARE(maker.EncoderRuns(), 1);
        const QImage image(still);
        QVERIFY(!image.isNull());
        QCOMPARE(image.width(), TStillMaker::StillWidth);
        QCOMPARE(image.height(), TStillMaker::StillWidth * 144 / 176 / 2 * 2);
        // The test picture's colours, not a blank frame.
        QVERIFY(image.pixelColor(image.width() / 2, image.height() / 2) != image.pixelColor(2, 2));
        QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files), QStringList { QFileInfo(still).fileName() });

        QCOMPARE(maker.CachedStill(clip), std::optional<QString>(still));
        QSignalSpy made(&maker, &TStillMaker::Made);
        QCOMPARE(maker.Request(clip), std::optional<QString>(still));
        QCOMPARE(maker.Pending(), 0);
        QTest::qWait(50);
        QVERIFY(made.isEmpty());
        QCOMPARE(maker.EncoderRuns(), 1);

        TStillMaker nextRun(QStringLiteral(ORVENTO_FFMPEG), m_facts, cacheFolder());
        QCOMPARE(nextRun.Request(clip), std::optional<QString>(still));
        QCOMPARE(nextRun.EncoderRuns(), 0);
    }

    // A file rewritten (or only touched) is another file: a new still,
    // which takes the place of the old one.
    void changedFileGetsANewStill()
    {
        const QString clip = makeClip(u"changing.avi"_s, MediaClips::Kind::Avi, 2);
        TStillMaker maker(QStringLiteral(ORVENTO_FFMPEG), m_facts, cacheFolder());
        const QString first = madeStill(maker, clip);
        QVERIFY(!first.isEmpty() && !first.startsWith(u'('));

        QFile file(clip);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(
            file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(!maker.CachedStill(clip));
        const QString second = madeStill(maker, clip);
        QVERIFY(!second.isEmpty() && !second.startsWith(u'('));
        QVERIFY(second != first);
        QCOMPARE(maker.EncoderRuns(), 2);
        QVERIFY(!QFileInfo::exists(first));

        QVERIFY(QFile::remove(clip));
        makeClip(u"changing.avi"_s, MediaClips::Kind::Avi, 4);
        const QString third = madeStill(maker, clip);
        QVERIFY(!third.isEmpty() && !third.startsWith(u'('));
        QVERIFY(third != first && third != second);
        QVERIFY(!QFileInfo::exists(second));
        QVERIFY(QFileInfo::exists(third));
    }

    // The cache stays under its limit: the oldest stills go first, the one
    // just made always stays.
    void cacheStaysUnderItsLimit()
    {
        const QString folder = m_dir.filePath(u"bounded"_s);
        QVERIFY(QDir().mkpath(folder));
        // Stills of files made long ago, and one of another program.
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 4; ++i) {
            QFile old(folder + u"/old%1.png"_s.arg(i));
            QVERIFY(old.open(QIODevice::WriteOnly));
            QVERIFY(old.write(QByteArray(8000, 'x')) == 8000 && old.flush());
            QVERIFY(old.setFileTime(now.addDays(-10 + i), QFileDevice::FileModificationTime));
        }
        const QString clip = makeClip(u"bounded.avi"_s, MediaClips::Kind::Avi, 2);
        TStillMaker maker(QStringLiteral(ORVENTO_FFMPEG), m_facts, folder);
        maker.SetCacheLimit(30000);
        const QString still = madeStill(maker, clip);
        QVERIFY(!still.isEmpty() && !still.startsWith(u'('));
        qint64 total = 0;
        QStringList left;
        for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files)) {
            total += info.size();
            left << u"%1 (%2)"_s.arg(info.fileName()).arg(info.size());
        }
        QVERIFY2(total <= 30000, qPrintable(left.join(u", "_s)));
        QVERIFY(QFileInfo::exists(still));
        QVERIFY(!QFileInfo::exists(folder + u"/old0.png"_s));
        QVERIFY(!QFileInfo::exists(folder + u"/old1.png"_s));
        // The newest of the others stays while there is room for it.
        QCOMPARE(QFileInfo::exists(folder + u"/old3.png"_s), QFileInfo(still).size() + 8000 <= 30000);
    }

    // No still for a file without pictures or one the encoder finds broken;
    // it is not tried again while it stays as it is.
    void brokenInputGetsNone_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("damaged 3GP") << QStringLiteral(ORVENTO_SOURCE_DIR)
                + u"/tests/data/damaged-slow-mediainfo.3gp"_s;
        QTest::newRow("bytes that are no video") << u"garbage.avi"_s;
        QTest::newRow("sound only") << u"sound.avi"_s;
        QTest::newRow("empty file") << u"empty.avi"_s;
        QTest::newRow("missing") << u"missing.avi"_s;
    }
    void brokenInputGetsNone()
    {
        QFETCH(QString, file);
        QString path = QFileInfo(file).isAbsolute() ? file : m_dir.filePath(file);
        if (file == u"garbage.avi"_s) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QByteArray bytes;
            for (int i = 0; i < 100000; ++i)
                bytes.append(char((i * 7919) % 251));
            out.write(bytes);
        } else if (file == u"sound.avi"_s) {
            makeClip(file, MediaClips::Kind::AudioOnly, 1);
        } else if (file == u"empty.avi"_s) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
        }
        const QString cache = m_dir.filePath(u"broken-cache"_s);
        TStillMaker maker(QStringLiteral(ORVENTO_FFMPEG), m_facts, cache);
        // A file that is not there is not even queued.
        if (QFileInfo::exists(path))
            QCOMPARE(madeStill(maker, path), QString());
        QVERIFY(QDir(cache).entryList(QDir::Files).isEmpty());
        const int runs = maker.EncoderRuns();
        QSignalSpy answers(&maker, &TStillMaker::Failed);
        QVERIFY(!maker.Request(path));
        QCOMPARE(maker.Pending(), 0);
        QTest::qWait(50);
        QVERIFY(answers.isEmpty());
        QCOMPARE(maker.EncoderRuns(), runs);
    }

    // Files asked for together are all answered, each once, however many
    // the maker works on at a time.
    void manyFilesAnsweredInTurn()
    {
        QStringList clips;
        for (int i = 0; i < 4; ++i)
            clips.append(makeClip(u"many%1.avi"_s.arg(i), MediaClips::Kind::Avi, 1 + i));
        TStillMaker maker(QStringLiteral(ORVENTO_FFMPEG), m_facts, m_dir.filePath(u"many-cache"_s), 1);
        QSignalSpy made(&maker, &TStillMaker::Made);
        for (const QString &clip : std::as_const(clips)) {
            QVERIFY(!maker.Request(clip));
            QVERIFY(!maker.Request(clip));
        }
        QCOMPARE(maker.Pending(), 4);
        QVERIFY(QTest::qWaitFor([&] { return made.size() == 4; }, 120000));
        QCOMPARE(maker.EncoderRuns(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(made.at(i).at(0).toString(), clips.at(i));
    }
};

QTEST_GUILESS_MAIN(TestStillMaker)
#include "tst_stillmaker.moc"
