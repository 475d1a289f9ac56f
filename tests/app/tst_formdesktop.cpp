// The window as a desktop program: the keyboard, the hints, help without a
// browser, a long path, a readable report, what is remembered between runs
// and the video files of today.
#include "app/filefilter.h"
#include "app/formmain.h"
#include "app/rememberedstate.h"
#include "app/startup.h"
#include "base/programdir.h"
#include "core/conversion/batchdriver.h"
#include "core/media/mediaquery.h"
#include "core/media/playability.h"
#include "core/profiles/encodercommandline.h"
#include "settings/settings.h"
#include "support/mediaclips.h"
#include "support/programfolder.h"
#include "support/scripteddialogs.h"
#include "support/testform.h"
#include "widgets/fileinfo/framfileinfo.h"
#include "widgets/filelist/filelistview.h"
#include "widgets/ui/realbutton.h"
#include "widgets/ui/realbuttonex.h"
#include "widgets/ui/realcombobox.h"

#include <memory>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
bool reportArrived(const TFrameFileinfo *panel)
{
    return QTest::qWaitFor([panel] { return !panel->IsReadingReport(); }, 30000);
}

QStringList texts(const QList<ScriptedDialogs::Shown> &shown)
{
    QStringList result;
    for (const ScriptedDialogs::Shown &entry : shown)
        result.append(entry.text);
    return result;
}

// Whether `name` matches one of the patterns of a dialog filter entry
// "Description (*.a *.b)", whatever the letter case, as the dialog matches.
bool filterMatches(const QString &entry, const QString &name)
{
    const qsizetype open = entry.lastIndexOf(u'(');
    const QStringList patterns = entry.mid(open + 1).chopped(1).split(u' ', Qt::SkipEmptyParts);
    return std::any_of(patterns.cbegin(), patterns.cend(), [&](const QString &pattern) {
        return QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
            QRegularExpression::CaseInsensitiveOption)
            .match(name)
            .hasMatch();
    });
}
} // namespace

class TestFormDesktop : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TFormMain> makeForm() { return MakeTestForm(&m_opened, &m_openerTakes); }

    bool addAndWait(TFormMain &form, const QStringList &paths)
    {
        form.AddFiles(paths);
        return QTest::qWaitFor([&form] { return !form.IsAddingFiles(); }, 60000);
    }

    QString clip(const QString &name) const { return m_clips.filePath(name); }

    QTemporaryDir m_clips;
    QTemporaryDir m_userData;
    std::unique_ptr<QTemporaryDir> m_program;
    QStringList m_opened;
    bool m_openerTakes = true;

private Q_SLOTS:
    void initTestCase()
    {
        PrepareApplication();
        SetMediaInfoHelperPath(QStringLiteral(ORVENTO_MEDIAINFO_HELPER));
        QVERIFY(m_userData.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_userData.path()));
        QVERIFY(m_clips.isValid());
        QString error;
        QVERIFY2(MediaClips::make(clip(u"a.avi"_s), MediaClips::Kind::Avi, 1, &error), qPrintable(error));
    }

    void init()
    {
        m_opened.clear();
        m_openerTakes = true;
        QFile::remove(RememberedStateFile());
        m_program = std::make_unique<QTemporaryDir>();
        QVERIFY(MakeProgramFolder(*m_program));
    }

    void cleanup()
    {
        SetProgramDirectory(QString());
        m_program.reset();
    }

    // Tab visits the list, its buttons, the profile, the report and Help,
    // and leaves the report without typing into it.
    void tabOrder()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QVERIFY(addAndWait(*form, { clip(u"a.avi"_s) }));
        form->SelectFile(0);
        form->show();
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->TntListFiles()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), form->TntListFiles());
        const QString report = form->FrameFileinfo()->Memo()->toPlainText();
        QStringList visited { QApplication::focusWidget()->objectName() };
        for (int step = 0; step < 9; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.append(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(visited,
            QStringList(
                { u"TntListFiles"_s, u"RealButton1"_s, u"RealButton3"_s, u"RealButton8"_s, u"RealButton4"_s,
                    u"RealButton5"_s, u"ListBox_Names"_s, u"Memo"_s, u"RealButton2"_s, u"TntListFiles"_s }));
        QCOMPARE(form->FrameFileinfo()->Memo()->toPlainText(), report);
        // Backwards from the list to Help.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), form->RealButton(2));
    }

    // F1 and the buttons' keys do what the buttons do; every button says what
    // it does and its key; the glyph buttons have names a screen reader says.
    void keysAndHints()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        form->show();
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_F1);
        QCOMPARE(m_opened, QStringList { ProgramDirectory() + u"Orvento.html"_s });
        // Go with an empty list reports at once (a key presses the button
        // for a moment, as a click would).
        QTest::keyClick(form.get(), Qt::Key_G, Qt::AltModifier);
        QTRY_COMPARE(texts(dialogs.shown()), QStringList { u"All work has been done!"_s });

        const std::pair<int, QString> keys[] = { { 1, u"Ctrl+O"_s }, { 3, u"Delete"_s }, { 8, u"Ctrl+Del"_s },
            { 4, u"Alt+G"_s }, { 5, u"Alt+S"_s }, { 2, u"F1"_s } };
        for (const auto &[number, key] : keys) {
            const QString hint = form->RealButton(number)->toolTip();
            QVERIFY2(hint.contains(key) && hint.size() > key.size() + 10, qPrintable(hint));
        }
        QCOMPARE(form->RealButtonEx1()->accessibleName(), u"Minimise"_s);
        QCOMPARE(form->Btn_Close()->accessibleName(), u"Close"_s);
        QCOMPARE(form->RealButtonEx1()->toolTip(), u"Minimise"_s);
        QCOMPARE(form->Btn_Close()->toolTip(), u"Close"_s);
    }

    // When no program takes the help page, the user learns where it is; a
    // missing page is named as missing.
    void helpWithoutABrowser()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        m_openerTakes = false;
        const QString page = ProgramDirectory() + u"Orvento.html"_s;
        QFile written(page);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.close();
        form->RealButton(2)->click();
        QCOMPARE(dialogs.shown().size(), 1);
        QVERIFY(dialogs.shown().constFirst().text.contains(u'"' + page + u'"'));
        QVERIFY(dialogs.shown().constFirst().text.contains(u"web browser"_s));
        dialogs.clear();
        QVERIFY(QFile::remove(page));
        form->RealButton(2)->click();
        QCOMPARE(dialogs.shown().size(), 1);
        QVERIFY(dialogs.shown().constFirst().text.contains(u"missing"_s));
        // A program that takes the page: not a word.
        dialogs.clear();
        m_openerTakes = true;
        form->RealButton(2)->click();
        QVERIFY(dialogs.shown().isEmpty());
    }

    // A long path gives way in the middle so that the name stays in view;
    // the tooltip has it whole. A short one is shown as it is.
    void longPathInTheLabel()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        QLabel *label = form->Label_FileName();
        const QString longPath = u"/home/user/"_s + QString(u"very long folder name/"_s).repeated(12)
            + u"the clip of the holidays.avi"_s;
        form->SetFileNameLabel(longPath);
        QVERIFY(label->text() != longPath);
        QVERIFY(label->text().startsWith(u"/home/user/"_s));
        QVERIFY(label->text().endsWith(u"holidays.avi"_s));
        QVERIFY2(label->geometry().right() < label->parentWidget()->width(),
            qPrintable(QString::number(label->geometry().right())));
        QCOMPARE(label->toolTip(), longPath);
        form->SetFileNameLabel(u"/tmp/a.avi"_s);
        QCOMPARE(label->text(), u"/tmp/a.avi"_s);
        QCOMPARE(label->toolTip(), QString());
    }

    void narrowedPadding_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("expected");
        QTest::newRow("padding to the widest key")
            << u"General\nFormat                                   : AVI\nOverall bit rate mode              "
               u"      : "
               u"Variable\n\nVideo\nWidth                                    : 176 pixels"_s
            << u"General\nFormat                : AVI\nOverall bit rate mode : Variable\n\nVideo\nWidth      "
               u"           : 176 pixels"_s;
        QTest::newRow("a value with the separator keeps it")
            << u"Complete name     : /a : b.avi\nFormat            : AVI"_s
            << u"Complete name : /a : b.avi\nFormat        : AVI"_s;
        QTest::newRow("a key longer than the padding")
            << u"A very long key of the report : 1\nB    : 2"_s
            << u"A very long key of the report : 1\nB                             : 2"_s;
        QTest::newRow("no keys") << u"General\n\nVideo"_s << u"General\n\nVideo"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void narrowedPadding()
    {
        QFETCH(QString, report);
        QFETCH(QString, expected);
        QCOMPARE(NarrowReportPadding(report), expected);
    }

    // The real report in the 289-pixel memo: no line wraps, values start in
    // view, and nothing but padding differs from MediaInfo's report.
    void reportIsReadable()
    {
        ScriptedDialogs dialogs;
        const auto form = makeForm();
        form->show();
        TFrameFileinfo *panel = form->FrameFileinfo();
        panel->ShowFileInfo(clip(u"a.avi"_s));
        QVERIFY(reportArrived(panel));
        QPlainTextEdit *memo = panel->Memo();
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
        TMediaQuery query(TMediaQuery::TKind::Report, clip(u"a.avi"_s), TMediaQuery::ReportTimeLimit);
        QVERIFY(QTest::qWaitFor([&query] { return query.IsFinished(); }, 30000));
        QVERIFY(query.Report());
        const auto squeezed = [](QString text) { return text.replace(QRegularExpression(u" +"_s), u" "_s); };
        QCOMPARE(squeezed(memo->toPlainText()), squeezed(*query.Report()));
        const QStringList lines = memo->toPlainText().split(u'\n');
        const auto format = std::find_if(
            lines.cbegin(), lines.cend(), [](const QString &line) { return line.startsWith(u"Format "_s); });
        QVERIFY(format != lines.cend());
        // "Format : AVI" shows whole without scrolling.
        const int lineWidth = memo->fontMetrics().horizontalAdvance(*format);
        QVERIFY2(lineWidth < memo->viewport()->width(), qPrintable(*format));
        QCOMPARE(memo->document()->lineCount(), memo->document()->blockCount());
    }

    // The profile chosen last and the dialog's last folder come back in the
    // next window; the settings file knows nothing of them; a profile gone
    // from the catalogue and a broken state file leave the usual start.
    void rememberedBetweenRuns()
    {
        ScriptedDialogs dialogs;
        QTemporaryDir folder;
        {
            const auto form = makeForm();
            QVERIFY(addAndWait(*form, { clip(u"a.avi"_s) }));
            form->SelectFile(0);
            TRealComBoBox *names = form->FrameFileinfo()->ListBox_Names();
            QVERIFY(names->count() > 2);
            QTest::keyClick(names, Qt::Key_Down);
            QTest::keyClick(names, Qt::Key_Down);
            QCOMPARE(names->currentIndex(), 2);
            QFile settings(SettingsFileName());
            QVERIFY(!settings.exists() || !settings.open(QIODevice::ReadOnly)
                || !settings.readAll().contains(names->currentText().toUtf8()));
        }
        const QString chosen = [] {
            TRememberedState state = LoadRememberedState(RememberedStateFile());
            return state.Profile;
        }();
        QVERIFY(!chosen.isEmpty());
        SaveRememberedState(RememberedStateFile(), { chosen, folder.path() });
        {
            const auto form = makeForm();
            QCOMPARE(form->FrameFileinfo()->ChosenProfile(), chosen);
            QVERIFY(form->FrameFileinfo()->ListBox_Names()->currentIndex() != 0);
            std::unique_ptr<QFileDialog> dialog(form->OpenDialog2());
            QCOMPARE(dialog->directory().absolutePath(), QDir(folder.path()).absolutePath());
        }
        SaveRememberedState(RememberedStateFile(), { u"No such profile"_s, m_clips.filePath(u"gone"_s) });
        {
            // The first profile, as without a remembered one.
            const auto form = makeForm();
            QCOMPARE(form->FrameFileinfo()->ListBox_Names()->currentIndex(), 0);
            std::unique_ptr<QFileDialog> dialog(form->OpenDialog2());
            QVERIFY(dialog->directory().absolutePath() != m_clips.filePath(u"gone"_s));
        }
        QVERIFY(dialogs.shown().isEmpty());
    }

    // The state file's faults: each gives the empty state, never a stop.
    void stateFileFaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("\x00\xff\xfe[[[=\n\x01", 9);
        QTest::newRow("another program's keys") << QByteArray("[Other]\nx=1\n");
        QTest::newRow("empty") << QByteArray();
    }
    void stateFileFaults()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString file = dir.filePath(u"state.ini"_s);
        QFile written(file);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write(content);
        written.close();
        const TRememberedState state = LoadRememberedState(file);
        QCOMPARE(state.Profile, QString());
        QCOMPARE(state.OpenFolder, QString());
    }

    void stateFileRoundTripAndPlaces()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"new/folder/state.ini"_s);
        const TRememberedState state { u"3GP \u2013 \"QCIF\" = 1"_s, u"/home/\u00fc s\u00e9r/[x]; #v"_s };
        QVERIFY(SaveRememberedState(file, state));
        QCOMPARE(LoadRememberedState(file).Profile, state.Profile);
        QCOMPARE(LoadRememberedState(file).OpenFolder, state.OpenFolder);
        // A folder in the file's place is neither read nor replaced.
        const QString taken = dir.filePath(u"taken"_s);
        QVERIFY(QDir().mkpath(taken));
        QVERIFY(!SaveRememberedState(taken, state));
        QVERIFY(QFileInfo(taken).isDir());
        QCOMPARE(LoadRememberedState(taken).Profile, QString());
        QVERIFY(RememberedStateFile().startsWith(m_userData.path() + u'/'));
    }

    // The files most people have: each matches the dialog's "Video files",
    // is found playable and converts; a 3GP would be its own output, so it
    // is skipped with the message that says so.
    void todaysVideoFiles()
    {
        ScriptedDialogs dialogs;
        QTemporaryDir dir;
        const std::pair<QString, QStringList> kinds[] = {
            { u"a.mp4"_s, { u"-c:v"_s, u"mpeg4"_s, u"-c:a"_s, u"aac"_s } },
            { u"b.mkv"_s, { u"-c:v"_s, u"mpeg4"_s, u"-c:a"_s, u"aac"_s } },
            { u"c.mov"_s, { u"-c:v"_s, u"mpeg4"_s, u"-c:a"_s, u"aac"_s } },
            { u"d.webm"_s, { u"-c:v"_s, u"libvpx"_s, u"-c:a"_s, u"libvorbis"_s } },
            { u"E.FLV"_s, { u"-c:v"_s, u"flv1"_s, u"-c:a"_s, u"aac"_s } },
            { u"f.ts"_s, { u"-c:v"_s, u"mpeg2video"_s, u"-c:a"_s, u"mp2"_s } },
            { u"g.3gp"_s, { u"-c:v"_s, u"h263"_s, u"-c:a"_s, u"aac"_s, u"-ac"_s, u"1"_s } },
        };
        const QString videoEntry = VideoFilesNameFilter();
        QStringList inputs;
        for (const auto &[name, codecs] : kinds) {
            const QString path = dir.filePath(name);
            QString error;
            QVERIFY2(MediaClips::runEncoder(QStringList { u"-f"_s, u"lavfi"_s, u"-i"_s,
                                                u"testsrc=size=176x144:rate=15:duration=1"_s, u"-f"_s,
                                                u"lavfi"_s, u"-i"_s, u"sine=sample_rate=22050:duration=1"_s }
                             + codecs + QStringList { path },
                         &error),
                qPrintable(name + u": "_s + error));
            QVERIFY2(filterMatches(videoEntry, name), qPrintable(name));
            QVERIFY2(!filterMatches(OpenDialogNameFilters().constFirst(), name), qPrintable(name));
            inputs.append(path);
        }
        const auto form = makeForm();
        QVERIFY(addAndWait(*form, inputs));
        QCOMPARE(texts(dialogs.shown()), QStringList());
        QCOMPARE(form->TntListFiles()->Count(), inputs.size());
        form->RealButton(4)->click();
        QTRY_VERIFY2_WITH_TIMEOUT(texts(dialogs.shown()).contains(u"All work has been done!"_s),
            qPrintable(texts(dialogs.shown()).join(u'|')), 150000);
        QCOMPARE(dialogs.shown().size(), 2);
        QVERIFY(
            dialogs.shown().constFirst().text.startsWith(u"Input file and output file must be different!"_s));
        const int last = inputs.size() - 1;
        for (int row = 0; row < last; ++row) {
            QCOMPARE(form->TntListFiles()->RowState(row), TJobState::Converted);
            QVERIFY(QFileInfo(OutputPathFor(inputs.at(row))).size() > 0);
        }
        QCOMPARE(form->TntListFiles()->RowState(last), TJobState::Skipped);
    }
};

QTEST_MAIN(TestFormDesktop)
#include "tst_formdesktop.moc"
