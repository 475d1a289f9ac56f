// The list's tooltip in the window: the expected size of each output under
// the chosen profile, corrected by the batch's outputs, the batch's total
// on the time-left line, and the stills of input and output made by the
// real encoder into the user's cache folder.
#include "app/formmain.h"
#include "app/startup.h"
#include "base/programdir.h"
#include "core/estimate/sizeestimate.h"
#include "core/media/mediaquery.h"
#include "core/profiles/convertprofiles.h"
#include "core/profiles/encodercommandline.h"
#include "core/stills/stillmaker.h"
#include "settings/globals.h"
#include "support/mediaclips.h"
#include "support/programfolder.h"
#include "support/scripteddialogs.h"
#include "support/testform.h"
#include "widgets/fileinfo/framfileinfo.h"
#include "widgets/filelist/filelistview.h"
#include "widgets/ui/realbutton.h"
#include "widgets/ui/realcombobox.h"

#include <memory>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
bool Shown(const ScriptedDialogs &dialogs, const QString &text)
{
    return std::any_of(dialogs.shown().begin(), dialogs.shown().end(),
        [&text](const ScriptedDialogs::Shown &shown) { return shown.text.contains(text); });
}

// The user points at the row.
void pointAt(TFileListView *list, int row)
{
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    QHelpEvent help(QEvent::ToolTip, rect.center(), list->viewport()->mapToGlobal(rect.center()));
    QCoreApplication::sendEvent(list->viewport(), &help);
}

// The files of the stills an HTML tooltip shows.
QStringList stillsIn(const QString &toolTip)
{
    QStringList files;
    static const QRegularExpression image(u"<img src=\"([^\"]+)\""_s);
    for (auto match = image.globalMatch(toolTip); match.hasNext();)
        files.append(QUrl(match.next().captured(1)).toLocalFile());
    return files;
}
} // namespace

class TestFormToolTip : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_clips;
    // Each test's own, so that no profile chosen in one is remembered in
    // the next.
    std::unique_ptr<QTemporaryDir> m_userData;
    QTemporaryDir m_cache;
    std::unique_ptr<QTemporaryDir> m_program;
    std::unique_ptr<QTemporaryDir> m_work;

    std::unique_ptr<TFormMain> makeForm() { return MakeTestForm(); }

    QStringList copyClips(const QStringList &names)
    {
        QStringList paths;
        for (const QString &name : names) {
            paths.append(m_work->filePath(name));
            QFile::copy(m_clips.filePath(name), paths.last());
        }
        return paths;
    }

    static bool addAndRead(TFormMain &form, const QStringList &files)
    {
        form.AddFiles(files);
        return QTest::qWaitFor([&form] { return !form.IsAddingFiles() && !form.IsReadingLengths(); }, 60000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        PrepareApplication();
        SetMediaInfoHelperPath(QStringLiteral(ORVENTO_MEDIAINFO_HELPER));
        QVERIFY(m_cache.isValid() && m_clips.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
        QString error;
        // Moving test pictures, and still colour bars.
        const QList<std::tuple<QString, QString, double>> clips { { u"three.avi"_s, u"testsrc2"_s, 3.0 },
            { u"six.avi"_s, u"testsrc2"_s, 6.0 }, { u"bars.avi"_s, u"smptebars"_s, 4.0 } };
        for (const auto &[name, picture, seconds] : clips) {
            QVERIFY2(
                MediaClips::runEncoder({ u"-f"_s, u"lavfi"_s, u"-i"_s,
                                           u"%1=size=320x240:rate=25:duration=%2"_s.arg(picture).arg(seconds),
                                           u"-f"_s, u"lavfi"_s, u"-i"_s,
                                           u"sine=frequency=440:sample_rate=22050:duration=%1"_s.arg(seconds),
                                           u"-c:v"_s, u"mpeg4"_s, u"-q:v"_s, u"2"_s, u"-c:a"_s,
                                           u"pcm_s16le"_s, u"-f"_s, u"avi"_s, m_clips.filePath(name) },
                    &error),
                qPrintable(error));
        }
    }
    void init()
    {
        m_userData = std::make_unique<QTemporaryDir>();
        QVERIFY(m_userData->isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_userData->path()));
        m_program = std::make_unique<QTemporaryDir>();
        QVERIFY(MakeProgramFolder(*m_program));
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_work->isValid());
    }
    void cleanup()
    {
        SetProgramDirectory(QString());
        GlobalVars.QualityFloor = 0.85;
        m_program.reset();
        m_work.reset();
    }

    // Each row says what its output will weigh under the profile the panel
    // shows (the first before any is chosen), and a new choice says it anew.
    void expectedSizeFollowsTheProfile()
    {
        ScriptedDialogs dialogs;
        auto form = makeForm();
        form->show();
        const QStringList files = copyClips({ u"three.avi"_s, u"six.avi"_s });
        QVERIFY(addAndRead(*form, files));
        TFileListView *list = form->TntListFiles();
        QCOMPARE(list->Count(), 2);
        const QStringList names = ConvertibleProfileNames();
        const TXMLProfilesDefType catalogue = LoadProfilesDef(ProfilesDefPath());
        const auto expectedText = [&](const QString &profile, double seconds) {
            return ExpectedSizeText(
                ExpectedOutputSize(OutputRatesOf(*FindProfile(catalogue, profile)), { seconds, true, true }));
        };
        QCOMPARE(list->RowExpectedSize(0), expectedText(names.first(), 3));
        QCOMPARE(list->RowExpectedSize(1), expectedText(names.first(), 6));
        QVERIFY(list->RowToolTip(1).contains(u"Expected size: about "_s));

        // The largest picture: a larger output.
        int largest = 0;
        for (int index = 0; index < names.size(); ++index) {
            const TXMLProfileType profile = *FindProfile(catalogue, names.at(index));
            const TXMLProfileType chosen = *FindProfile(catalogue, names.at(largest));
            if (profile.Width() * profile.Height() > chosen.Width() * chosen.Height())
                largest = index;
        }
        QVERIFY(largest > 0);
        TRealComBoBox *combo = form->FrameFileinfo()->ListBox_Names();
        QCOMPARE(combo->itemText(largest), names.at(largest));
        combo->setCurrentIndex(largest);
        Q_EMIT combo->activated(largest);
        QCOMPARE(list->RowExpectedSize(1), expectedText(names.at(largest), 6));
        QVERIFY(form->ExpectedSizeOf(1)->Bytes
            > ExpectedOutputSize(OutputRatesOf(*FindProfile(catalogue, names.first())), { 6, true, true })
                  .Bytes);
        // A row of its own profile keeps it.
        list->SetRowProfile(0, names.first());
        combo->setCurrentIndex(largest - 1);
        Q_EMIT combo->activated(largest - 1);
        QCOMPARE(list->RowExpectedSize(0), expectedText(names.first(), 3));
    }

    // A batch: the time-left line adds the batch's total; a moving picture
    // lands within a fifth of what was expected of it; the outputs made
    // correct the estimates by how far they were from the model (a still
    // picture, far smaller than moving ones, pulls them down).
    void batchTotalAndCorrection()
    {
        ScriptedDialogs dialogs;
        auto form = makeForm();
        form->show();
        const QStringList files = copyClips({ u"three.avi"_s, u"bars.avi"_s });
        QVERIFY(addAndRead(*form, files));
        QCOMPARE(form->TntListFiles()->Count(), 2);
        QVERIFY(form->ExpectedSizeOf(0) && form->ExpectedSizeOf(1));
        const qint64 expectedMoving = form->ExpectedSizeOf(0)->Bytes;
        const qint64 expectedBars = form->ExpectedSizeOf(1)->Bytes;
        const QString total = u"about %1 in all"_s.arg(RoundedSizeText(expectedMoving + expectedBars));

        QStringList labels;
        QLabel *remaining = form->Label_TotalRemaining();
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!remaining->text().isEmpty() && !labels.contains(remaining->text()))
                labels.append(remaining->text());
        });
        watch.start(5);
        dialogs.answer(IDNO);
        form->RealButton(4)->click();
        QVERIFY(QTest::qWaitFor([&] { return Shown(dialogs, u"All work has been done!"_s); }, 120000));
        QVERIFY2(std::any_of(labels.cbegin(), labels.cend(),
                     [&total](const QString &label) { return label.endsWith(u" \u00b7 "_s + total); }),
            qPrintable(labels.join(u" | "_s) + u" -- wanted "_s + total));

        const qint64 realMoving = QFileInfo(OutputPathFor(files.at(0))).size();
        const qint64 realBars = QFileInfo(OutputPathFor(files.at(1))).size();
        QVERIFY(realMoving > 0 && realBars > 0);
        const double movingRatio = double(expectedMoving) / double(realMoving);
        QVERIFY2(movingRatio > 0.8 && movingRatio < 1.2,
            qPrintable(u"expected %1, real %2"_s.arg(expectedMoving).arg(realMoving)));

        const double factor = double(realMoving + realBars) / double(expectedMoving + expectedBars);
        QVERIFY2(factor < 0.9, qPrintable(QString::number(factor)));
        for (const auto &[row, before] : { std::pair { 0, expectedMoving }, std::pair { 1, expectedBars } }) {
            const double corrected = double(form->ExpectedSizeOf(row)->Bytes) / double(before);
            QVERIFY2(
                qAbs(corrected - factor) < 0.01, qPrintable(u"%1 against %2"_s.arg(corrected).arg(factor)));
        }
        QCOMPARE(form->TntListFiles()->RowExpectedSize(1), ExpectedSizeText(*form->ExpectedSizeOf(1)));
        // The label is the driver's alone once the batch has ended.
        QVERIFY(!remaining->text().contains(u"in all"_s));
    }

    // Every converted row's tooltip tells its picture's score; under a floor
    // that no output reaches each row gets the poor mark, stays converted
    // (nothing goes to the log), and the report counts them.
    void pictureScore()
    {
        ScriptedDialogs dialogs;
        auto form = makeForm();
        form->show();
        const QStringList files = copyClips({ u"three.avi"_s, u"bars.avi"_s });
        QVERIFY(addAndRead(*form, files));
        TFileListView *list = form->TntListFiles();
        GlobalVars.QualityFloor = 1.0;
        form->RealButton(4)->click();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return Shown(
                    dialogs, u"All work has been done!\r\n\r\n2 outputs came out with a poor picture."_s);
            },
            120000));
        static const QRegularExpression score(u"picture: 0\\.\\d\\d, (good|fair|poor)"_s);
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(list->RowState(row), TJobState::Converted);
            QVERIFY(list->RowBelowFloor(row));
            QVERIFY2(score.match(list->RowToolTip(row)).hasMatch(), qPrintable(list->RowToolTip(row)));
        }
        // The calm bars score higher than the moving picture.
        const auto scoreOf
            = [&](int row) { return score.match(list->RowToolTip(row)).captured(0).mid(9, 4).toDouble(); };
        QVERIFY2(scoreOf(1) > scoreOf(0), qPrintable(list->RowToolTip(0) + list->RowToolTip(1)));

        // Under a floor of 0 no row is marked and the report is the plain one.
        GlobalVars.QualityFloor = 0;
        dialogs.answer(IDYES); // overwrite the first output
        dialogs.answer(IDYES); // and the second
        form->RealButton(4)->click();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::count_if(dialogs.shown().begin(), dialogs.shown().end(),
                           [](const ScriptedDialogs::Shown &shown) {
                               return shown.text == u"All work has been done!"_s;
                           })
                    == 1;
            },
            120000));
        QVERIFY(!list->RowBelowFloor(0) && !list->RowBelowFloor(1));
        QVERIFY(score.match(list->RowToolTip(0)).hasMatch());
    }

    // Pointing at a row makes its still off the GUI thread: the tooltip is
    // text alone until it is there, then shows it from the user's cache
    // folder; a converted row shows its output's still beside it.
    void stillsOfInputAndOutput()
    {
        ScriptedDialogs dialogs;
        auto form = makeForm();
        form->show();
        const QStringList files = copyClips({ u"three.avi"_s });
        QVERIFY(addAndRead(*form, files));
        TFileListView *list = form->TntListFiles();
        QVERIFY(form->StillMaker());
        QVERIFY(form->StillMaker()->CacheFolder().startsWith(m_cache.path() + u'/'));

        const int runs = form->StillMaker()->EncoderRuns();
        pointAt(list, 0);
        QVERIFY(stillsIn(list->RowToolTip(0)).isEmpty());
        QVERIFY(list->RowToolTip(0).contains(u"Expected size"_s));
        QVERIFY(QTest::qWaitFor([&] { return !stillsIn(list->RowToolTip(0)).isEmpty(); }, 60000));
        const QStringList inputStills = stillsIn(list->RowToolTip(0));
        QCOMPARE(inputStills.size(), 1);
        QVERIFY(inputStills.first().startsWith(form->StillMaker()->CacheFolder()));
        QVERIFY(!QImage(inputStills.first()).isNull());
        QCOMPARE(form->StillMaker()->EncoderRuns(), runs + 1);

        dialogs.answer(IDNO);
        form->RealButton(4)->click();
        QVERIFY(QTest::qWaitFor([&] { return Shown(dialogs, u"All work has been done!"_s); }, 120000));
        QCOMPARE(list->RowState(0), TJobState::Converted);
        pointAt(list, 0);
        QVERIFY(QTest::qWaitFor([&] { return stillsIn(list->RowToolTip(0)).size() == 2; }, 60000));
        const QStringList both = stillsIn(list->RowToolTip(0));
        QCOMPARE(both.first(), inputStills.first());
        QVERIFY(both.last() != both.first());
        QVERIFY(!QImage(both.last()).isNull());
        const QString size = RoundedSizeText(QFileInfo(OutputPathFor(files.first())).size());
        QVERIFY2(list->RowToolTip(0).contains(u"output: %1, converted"_s.arg(size)),
            qPrintable(list->RowToolTip(0)));
        // The input's still came from the cache: one run more, for the output.
        QCOMPARE(form->StillMaker()->EncoderRuns(), runs + 2);

        // A new window finds both in the cache.
        form.reset();
        auto again = makeForm();
        again->show();
        QVERIFY(addAndRead(*again, files));
        pointAt(again->TntListFiles(), 0);
        QCOMPARE(stillsIn(again->TntListFiles()->RowToolTip(0)), QStringList { inputStills.first() });
        QCOMPARE(again->StillMaker()->EncoderRuns(), 0);
    }
};

QTEST_MAIN(TestFormToolTip)
#include "tst_formtooltip.moc"
