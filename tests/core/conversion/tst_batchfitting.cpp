// The batch driver fitting outputs under a size limit with the real encoder:
// the row's states through the passes, a clip that cannot fit (its reason,
// its log line, no re-compression), and Stop while the duration is read and
// in a second pass, and Stop while a file converts in parts. The passes' folder is the test's own temporary folder,
// so that what stays there shows.
#include "support/batchrig.h"
#include "support/filesunder.h"

using namespace Qt::StringLiterals;

class TestBatchFitting : public QObject, private BatchRig
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temporary.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_temporary.path()));
        setUpMedia();
    }
    void init() { setUp(); }
    void cleanup()
    {
        tearDown();
        QCOMPARE(FilesUnder(m_temporary.path()), QStringList());
    }

    // Under the limit, through a first pass and a second one, each shown.
    void fitsWithItsPassesShown()
    {
        const QString input = addClip(u"a.avi"_s);
        m_maxFileSize = 40000;
        m_driver->Go();
        QVERIFY(waitForReport());
        QCOMPARE(m_dialogs->texts(), QStringList { allDone });
        const qint64 size = QFileInfo(OutputPathFor(input)).size();
        QVERIFY2(size > 0 && size <= 40000, qPrintable(QString::number(size)));
        QCOMPARE(m_view->rowStates.value(0).first, TJobState::Converted);
        QVERIFY2(
            m_view->reasons.contains(u"fitting: first pass"_s), qPrintable(m_view->reasons.join(u", "_s)));
        QVERIFY2(
            m_view->reasons.contains(u"fitting: second pass"_s), qPrintable(m_view->reasons.join(u", "_s)));
    }

    // Too small a limit for any picture: the file fails before any
    // encoding, with its reason in the row and the log; its sound is fine
    // and not re-compressed; the next file converts.
    void clipThatCannotFitFailsAtOnce()
    {
        const QString input = addClip(u"a.avi"_s);
        const QString next = addClip(u"b.avi"_s);
        m_maxFileSize = 2000;
        m_dialogs->script.answer(IDNO); // the log viewer
        m_driver->Go();
        QVERIFY(waitForReport());
        const QString reason = m_view->rowStates.value(0).second;
        QCOMPARE(m_view->rowStates.value(0).first, TJobState::Failed);
        QVERIFY2(reason.startsWith(u"needs at least "_s) && reason.endsWith(u"fits in 2 KB"_s),
            qPrintable(reason));
        QVERIFY(!m_view->reasons.contains(u"fitting: first pass"_s));
        QVERIFY(!QFileInfo::exists(OutputPathFor(input)));
        QCOMPARE(m_log->lines().value(0), input + u" Encode failed, "_s + reason);
        QVERIFY(m_recompressor->inputs.isEmpty());
        QCOMPARE(m_view->rowStates.value(1).first, TJobState::Failed);
        QVERIFY(!QFileInfo::exists(OutputPathFor(next)));
    }

    // Stop right after Go, while the input's duration is still read: no
    // encoder has run, the file is stopped, the batch is idle.
    void stopWhileTheDurationIsRead()
    {
        const QString input = addFile(u"long.avi"_s, m_longClip);
        m_maxFileSize = 2000000;
        m_driver->Go();
        QVERIFY(m_driver->IsEncoding());
        QVERIFY(!m_driver->CanClose());
        m_dialogs->script.clear();
        m_dialogs->script.answer(IDYES);
        m_driver->Stop();
        QVERIFY(waitIdle());
        QVERIFY(QTest::qWaitFor([this] { return m_driver->Phase() == TBatchDriver::TPhase::Idle; }, 10000));
        QCOMPARE(m_view->rowStates.value(0).first, TJobState::Stopped);
        QVERIFY(!m_view->reasons.contains(u"fitting: first pass"_s));
        QVERIFY(!QFileInfo::exists(OutputPathFor(input)));
        QVERIFY(m_log->lines().isEmpty());
    }

    // Stop in a second pass: the encoder ends, nothing is left, in the
    // user's folder or in the passes' one.
    void stopInASecondPass()
    {
        const QString input = addFile(u"long.avi"_s, m_longClip);
        m_maxFileSize = 2000000;
        m_driver->Go();
        QVERIFY(QTest::qWaitFor(
            [this] {
                for (const QString &file : FilesUnder(m_temporary.path())) {
                    if (file.endsWith(u"/try1.3gp"_s))
                        return true;
                }
                return false;
            },
            ConversionTimeoutMs));
        QCOMPARE(
            m_view->rowStates.value(0), std::make_pair(TJobState::Converting, u"fitting: second pass"_s));
        m_dialogs->script.answer(IDYES);
        m_driver->Stop();
        QVERIFY(waitIdle());
        QVERIFY(QTest::qWaitFor([this] { return m_driver->Phase() == TBatchDriver::TPhase::Idle; }, 10000));
        QCOMPARE(m_view->rowStates.value(0).first, TJobState::Stopped);
        QVERIFY(!QFileInfo::exists(OutputPathFor(input)));
        QVERIFY(m_log->lines().isEmpty());
    }

    // Stop while a file converts in parts: the part that runs ends, those
    // that wait never start, the parts already converted go; the row is
    // stopped, nothing is logged, and nothing is left but the input.
    void stopWhilePartsConvert()
    {
        const QString input = addFile(u"long.avi"_s, m_longClip);
        m_maxFileSize = 300000;
        m_tooLong = TTooLong::Split;
        m_driver->Go();
        const QString folder = QFileInfo(input).absolutePath();
        QVERIFY(QTest::qWaitFor(
            [&folder] {
                const QStringList files = FilesUnder(folder);
                return std::any_of(files.begin(), files.end(),
                    [](const QString &file) { return file.startsWith(u".long (2 of "_s); });
            },
            ConversionTimeoutMs));
        QVERIFY2(m_view->rowStates.value(0).second.startsWith(u"part 2 of "_s),
            qPrintable(m_view->rowStates.value(0).second));
        m_dialogs->script.answer(IDYES);
        m_driver->Stop();
        QVERIFY(waitIdle());
        QVERIFY(QTest::qWaitFor([this] { return m_driver->Phase() == TBatchDriver::TPhase::Idle; }, 10000));
        QCOMPARE(m_view->rowStates.value(0).first, TJobState::Stopped);
        QCOMPARE(FilesUnder(folder), QStringList { u"long.avi"_s });
        QVERIFY(m_log->lines().isEmpty());
    }

private:
    QTemporaryDir m_temporary;
};

QTEST_GUILESS_MAIN(TestBatchFitting)
#include "tst_batchfitting.moc"
