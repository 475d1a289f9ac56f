// The list's context menu: try a failed file again with the profile it was
// converted with, reach the results through the desktop, remove a row; the
// busy rule for what changes the list; the right button and the menu key.
#include "app/formmain.h"
#include "app/rangedialog.h"
#include "app/startup.h"
#include "base/programdir.h"
#include "core/conversion/batchdriver.h"
#include "core/media/mediaquery.h"
#include "core/profiles/convertprofiles.h"
#include "core/profiles/encodercommandline.h"
#include "support/mediaclips.h"
#include "support/programfolder.h"
#include "support/scripteddialogs.h"
#include "support/testform.h"
#include "support/videoprobe.h"
#include "widgets/fileinfo/framfileinfo.h"
#include "widgets/filelist/filelistview.h"
#include "widgets/ui/realbutton.h"

#include <memory>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString allDone = u"All work has been done!"_s;
const QString viewLogs = u"Would you like to view the logs?"_s;
const QString busyText = u"Can't add or delete file during extracting process!"_s;
// What the menu offers for a row's clip.
const QStringList ClipActions { u"Too long: split into parts"_s, u"Too long: keep the start"_s,
    u"Too long: fail"_s, u"Set range\u2026"_s };

QAction *ActionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QStringList EnabledActions(QMenu *menu)
{
    QStringList enabled;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator() && action->isEnabled())
            enabled << action->text();
    }
    return enabled;
}

bool Shown(const ScriptedDialogs &dialogs, const QString &text)
{
    return std::any_of(dialogs.shown().begin(), dialogs.shown().end(),
        [&text](const ScriptedDialogs::Shown &shown) { return shown.text.contains(text); });
}
} // namespace

class TestFormListMenu : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TFormMain> makeForm() { return MakeTestForm(&m_opened, &m_openerTakes); }
    // A batch of a good clip, a cut one (its output falls short, so it
    // fails) and another cut one, run to its report.
    bool runBatch(TFormMain &form, ScriptedDialogs &dialogs, const QStringList &files)
    {
        form.AddFiles(files);
        if (!QTest::qWaitFor([&form] { return !form.IsAddingFiles(); }, 60000))
            return false;
        dialogs.answer(IDNO); // the log viewer
        form.RealButton(4)->click();
        return QTest::qWaitFor(
            [&dialogs] { return Shown(dialogs, viewLogs) || Shown(dialogs, allDone); }, 120000);
    }

    QTemporaryDir m_clips;
    QTemporaryDir m_userData;
    std::unique_ptr<QTemporaryDir> m_program;
    std::unique_ptr<QTemporaryDir> m_work;
    QStringList m_opened;
    bool m_openerTakes = true;
    QString m_good;
    QString m_cut;
    QString m_cut2;

private Q_SLOTS:
    void initTestCase()
    {
        PrepareApplication();
        SetMediaInfoHelperPath(QStringLiteral(ORVENTO_MEDIAINFO_HELPER));
        QVERIFY(m_userData.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_userData.path()));
        QVERIFY(m_clips.isValid());
        QString error;
        QVERIFY2(MediaClips::make(m_clips.filePath(u"good.avi"_s), MediaClips::Kind::Avi, 1, &error),
            qPrintable(error));
        // The first half of a 4-second AVI whose header still promises 4 s.
        const QString whole = m_clips.filePath(u"whole.avi"_s);
        QVERIFY2(MediaClips::make(whole, MediaClips::Kind::Avi, 4, &error), qPrintable(error));
        QFile source(whole);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QFile cut(m_clips.filePath(u"cut.avi"_s));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(source.read(source.size() / 2));
    }
    void init()
    {
        m_opened.clear();
        m_openerTakes = true;
        m_program = std::make_unique<QTemporaryDir>();
        QVERIFY(MakeProgramFolder(*m_program));
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_work->isValid());
        m_good = m_work->filePath(u"good.avi"_s);
        m_cut = m_work->filePath(u"cut.avi"_s);
        m_cut2 = m_work->filePath(u"cut2.avi"_s);
        QVERIFY(QFile::copy(m_clips.filePath(u"good.avi"_s), m_good));
        QVERIFY(QFile::copy(m_clips.filePath(u"cut.avi"_s), m_cut));
        QVERIFY(QFile::copy(m_clips.filePath(u"cut.avi"_s), m_cut2));
    }
    void cleanup()
    {
        SetProgramDirectory(QString());
        m_program.reset();
        m_work.reset();
    }

    // What each row offers after a batch, and what each action does.
    void actionsAfterABatch()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QVERIFY(runBatch(*form, dialogs, { m_good, m_cut, m_cut2 }));
        TFileListView *list = form->TntListFiles();
        QCOMPARE(list->RowState(0), TJobState::Converted);
        QCOMPARE(list->RowState(1), TJobState::Failed);
        const QString usedProfile = list->ConvertedWith(1);
        QVERIFY(!usedProfile.isEmpty());

        QCOMPARE(EnabledActions(form->ListMenu(0)),
            (QStringList { u"Retry all failed"_s } + ClipActions
                + QStringList { u"Open containing folder"_s, u"Play output"_s, u"Remove"_s }));
        // The failed row's output was deleted: nothing to play.
        QCOMPARE(EnabledActions(form->ListMenu(1)),
            (QStringList { u"Retry"_s, u"Retry all failed"_s } + ClipActions
                + QStringList { u"Open containing folder"_s, u"Remove"_s }));
        QCOMPARE(EnabledActions(form->ListMenu(-1)), QStringList { u"Retry all failed"_s });

        ActionNamed(form->ListMenu(0), u"Play output"_s)->trigger();
        ActionNamed(form->ListMenu(1), u"Open containing folder"_s)->trigger();
        QCOMPARE(m_opened, (QStringList { OutputPathFor(m_good), m_work->path() }));
        // No program for it: the user is told, nothing else happens.
        m_openerTakes = false;
        dialogs.clear();
        ActionNamed(form->ListMenu(0), u"Play output"_s)->trigger();
        QCOMPARE(dialogs.shown().size(), 1);
        QVERIFY(dialogs.shown().first().text.contains(OutputPathFor(m_good)));

        // Retry: back to waiting with the profile it was converted with,
        // whatever the panel shows now.
        const QStringList profiles = ConvertibleProfileNames();
        const QString other = profiles.first() == usedProfile ? profiles.at(1) : profiles.first();
        QVERIFY(form->FrameFileinfo()->SelectProfile(other));
        ActionNamed(form->ListMenu(1), u"Retry"_s)->trigger();
        QCOMPARE(list->RowState(1), TJobState::Waiting);
        QCOMPARE(list->Item(1).Profile, usedProfile);
        QCOMPARE(list->RowState(2), TJobState::Failed);
        ActionNamed(form->ListMenu(0), u"Retry all failed"_s)->trigger();
        QCOMPARE(list->RowState(2), TJobState::Waiting);
        QCOMPARE(list->Item(2).Profile, usedProfile);
        QCOMPARE(list->RowState(0), TJobState::Converted);
        QVERIFY(!ActionNamed(form->ListMenu(0), u"Retry all failed"_s)->isEnabled());

        ActionNamed(form->ListMenu(0), u"Remove"_s)->trigger();
        QCOMPARE(list->Count(), 2);
        QCOMPARE(list->Item(0).FullPath(), m_cut);
    }

    // While a file converts, what would change the list is refused with the
    // list's busy message; what only looks at a file still works.
    void busyRule()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QVERIFY(runBatch(*form, dialogs, { m_cut }));
        // Long enough to still run while the test looks.
        const QString busy = m_work->filePath(u"busy.avi"_s);
        QString error;
        QVERIFY2(MediaClips::makeBusy(busy, &error), qPrintable(error));
        form->AddFiles({ busy });
        QVERIFY(QTest::qWaitFor([&form] { return !form->IsAddingFiles(); }, 60000));
        dialogs.clear();
        dialogs.answer(IDYES); // Stop's question, at the end
        form->RealButton(4)->click();
        QVERIFY(form->IsEncoding());
        TFileListView *list = form->TntListFiles();
        // Go set every row waiting; the failed row fails again only later.
        list->SetRowState(0, TJobState::Failed, u"for the test"_s);
        for (const QString &action : { u"Retry"_s, u"Retry all failed"_s, u"Remove"_s,
                 u"Too long: split into parts"_s, u"Set range\u2026"_s }) {
            dialogs.clear();
            ActionNamed(form->ListMenu(0), action)->trigger();
            QCOMPARE(dialogs.shown().size(), 1);
            QCOMPARE(dialogs.shown().first().text, busyText);
            QCOMPARE(list->Count(), 2);
            QCOMPARE(list->RowState(0), TJobState::Failed);
            QCOMPARE(list->Item(0).TooLong, std::optional<TTooLong>());
        }
        ActionNamed(form->ListMenu(1), u"Open containing folder"_s)->trigger();
        QCOMPARE(m_opened, QStringList { m_work->path() });
        form->RealButton(5)->click();
        QVERIFY(QTest::qWaitFor(
            [&form] { return !form->IsEncoding() && !form->BatchDriver().IsJudging(); }, 60000));
    }

    // A row's choice for a clip too long, and its range: the menu sets
    // them, the tooltip says them with what they make of the clip under
    // the panel's profile, and Go converts only the range.
    void clipChoices()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        const QString clip = m_work->filePath(u"-long \"clip\" \u00e9.avi"_s);
        QString error;
        QVERIFY2(MediaClips::make(clip, MediaClips::Kind::Avi, 150, &error), qPrintable(error));
        form->AddFiles({ clip });
        QVERIFY(QTest::qWaitFor([&form] { return !form->IsAddingFiles(); }, 60000));
        TFileListView *list = form->TntListFiles();
        QVERIFY(form->FrameFileinfo()->SelectProfile(u"H.263 176x144, 15 fps, AAC mono 8 kHz, MMS 300 KB"_s));
        QTRY_VERIFY_WITH_TIMEOUT(list->RowToolTip(0).contains(u"too long for 300 KB: at most 1:"_s), 30000);
        QVERIFY(ActionNamed(form->ListMenu(0), u"Too long: fail"_s)->isChecked());

        ActionNamed(form->ListMenu(0), u"Too long: split into parts"_s)->trigger();
        QCOMPARE(list->Item(0).TooLong, std::optional<TTooLong>(TTooLong::Split));
        QVERIFY(ActionNamed(form->ListMenu(0), u"Too long: split into parts"_s)->isChecked());
        QTRY_VERIFY(list->RowToolTip(0).contains(u"Too long: split into parts"_s));
        QTRY_VERIFY(list->RowToolTip(0).contains(u"parts of at most 300 KB"_s));
        ActionNamed(form->ListMenu(0), u"Too long: keep the start"_s)->trigger();
        QTRY_VERIFY(list->RowToolTip(0).contains(u"the first 0:"_s));

        // The range: asked in its dialog, answered as a user types.
        QTimer::singleShot(0, this, [] {
            auto *dialog = qobject_cast<TRangeDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->StartEdit()->clear();
            QTest::keyClicks(dialog->StartEdit(), u"0:10"_s);
            QTest::keyClicks(dialog->EndEdit(), u"0:14"_s);
            dialog->OkButton()->click();
        });
        ActionNamed(form->ListMenu(0), u"Set range\u2026"_s)->trigger();
        QCOMPARE(list->Item(0).Range, std::optional<TTimeRange>(TTimeRange { 10, 14 }));
        QTRY_VERIFY(list->RowToolTip(0).contains(u"Range: 0:10\u20130:14"_s));
        // Four seconds fit whole: nothing is trimmed.
        QTRY_VERIFY(list->RowToolTip(0).contains(u"Expected size: at most 300 KB"_s));

        dialogs.answer(IDNO);
        form->RealButton(4)->click();
        QVERIFY(QTest::qWaitFor(
            [&dialogs] { return Shown(dialogs, allDone) || Shown(dialogs, viewLogs); }, 120000));
        QVERIFY(Shown(dialogs, allDone));
        QCOMPARE(list->RowState(0), TJobState::Converted);
        const double seconds
            = VideoProbe::streamOf(VideoProbe::streams(OutputPathFor(clip), &error), u"video"_s)
                  .value(u"duration"_s)
                  .toString()
                  .toDouble();
        QVERIFY2(qAbs(seconds - 4) < 0.3, qPrintable(u"%1 s %2"_s.arg(seconds).arg(error)));
    }

    // The right button on a row selects it and opens its menu; the
    // keyboard's menu key opens the selected row's.
    void openedByMouseAndKeyboard()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        form->AddFiles({ m_good, m_cut });
        QVERIFY(QTest::qWaitFor([&form] { return !form->IsAddingFiles(); }, 60000));
        form->show();
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        TFileListView *list = form->TntListFiles();
        const QRect second = list->visualRect(list->model()->index(1, 0));
        QContextMenuEvent click(
            QContextMenuEvent::Mouse, second.center(), list->viewport()->mapToGlobal(second.center()));
        QApplication::sendEvent(list->viewport(), &click);
        QCOMPARE(list->SelectedRow(), 1);
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(ActionNamed(menu, u"Remove"_s)->isEnabled());
        menu->close();

        list->SelectRow(0);
        list->setFocus();
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QApplication::sendEvent(list, &key);
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // The selected row's: a file never converted offers no output.
        QVERIFY(!ActionNamed(menu, u"Play output"_s)->isEnabled());
        QVERIFY(ActionNamed(menu, u"Open containing folder"_s)->isEnabled());
        ActionNamed(menu, u"Open containing folder"_s)->trigger();
        QCOMPARE(m_opened, QStringList { m_work->path() });
        menu->close();
    }
};

QTEST_MAIN(TestFormListMenu)
#include "tst_formlistmenu.moc"
