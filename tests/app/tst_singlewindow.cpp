// One window per session, on a session bus of the test's own: the test is
// the running program (its window and the service that serves it), and the
// second start is the built executable, started as a user starts it, with
// files whose names try every way of going astray.
#include "app/formmain.h"
#include "app/singlewindow.h"
#include "app/startup.h"
#include "base/programdir.h"
#include "core/filelist/fileitem.h"
#include "core/media/mediaquery.h"
#include "core/process/redirect.h"
#include "settings/settings.h"
#include "support/builtprogram.h"
#include "support/mediaclips.h"
#include "support/scripteddialogs.h"
#include "widgets/filelist/filelistview.h"
#include "widgets/notify/privatesessionbus.h"

#include <functional>
#include <memory>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString UnsupportedText
    = u"The File format is unsupported by your system!\r\n Please make sure you can play it back."_s;
const QString BusyText = u"Can't add or delete file during extracting process!"_s;

QStringList listedPaths(const TFormMain &form)
{
    QStringList paths;
    for (int row = 0; row < form.FileCount(); ++row)
        paths.append(form.FileAt(row).FullPath());
    return paths;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Dialogs whose question stays open while `whileOpen` runs, as a modal
// dialog keeps its caller waiting while the event loop goes on.
class WaitingDialogs final : public IUserDialogs
{
public:
    WaitingDialogs() { SetUserDialogs(this); }
    ~WaitingDialogs() override { SetUserDialogs(nullptr); }
    WaitingDialogs(const WaitingDialogs &) = delete;
    WaitingDialogs &operator=(const WaitingDialogs &) = delete;

    std::function<void()> whileOpen;
    QStringList shown;

    int showDialog(
        const QString &message, const QString &, TMsgDlgType, TMsgDlgButtons, const QStringList &) override
    {
        shown.append(message);
        if (whileOpen)
            whileOpen();
        return mrOk;
    }
    int showMessageBox(const QString &text, const QString &, unsigned) override
    {
        shown.append(text);
        return IDOK;
    }
    void showMessage(const QString &text) override { shown.append(text); }
    void showError(const QString &text) override { shown.append(text); }
};
} // namespace

class TestSingleWindow : public QObject
{
    Q_OBJECT

public:
    explicit TestSingleWindow(PrivateSessionBus &bus)
        : m_bus(bus)
    { }

private:
    // The window of the running program, shown, in a program folder of its
    // own.
    std::unique_ptr<TFormMain> makeForm()
    {
        auto form = std::make_unique<TFormMain>();
        form->setReleasesMediaFrameworkOnClose(false);
        form->show();
        return form;
    }

    // Starts the built program in its own folder with `arguments`, from
    // `workingDirectory`, and waits (serving the bus meanwhile) until it
    // ends.
    bool runSecondStart(QProcess &second, const QStringList &arguments, const QString &workingDirectory)
    {
        second.setProgram(m_secondFolder.filePath(u"orvento"_s));
        second.setArguments(arguments);
        second.setWorkingDirectory(workingDirectory);
        second.start();
        if (!second.waitForStarted())
            return false;
        return QTest::qWaitFor([&second] { return second.state() == QProcess::NotRunning; }, 60000);
    }

    bool waitUntilAdded(const TFormMain &form, int count)
    {
        return QTest::qWaitFor(
            [&form, count] { return form.FileCount() >= count && !form.IsAddingFiles(); }, 60000);
    }

    QString clip(const QString &name) const { return m_clips.filePath(name); }

    PrivateSessionBus &m_bus;
    QTemporaryDir m_clips;
    QTemporaryDir m_program;
    QTemporaryDir m_secondFolder;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_bus.isRunning(), qPrintable(m_bus.errorString()));
        PrepareApplication();
        SetMediaInfoHelperPath(QStringLiteral(ORVENTO_MEDIAINFO_HELPER));
        QString error;
        QVERIFY(m_clips.isValid());
        QVERIFY2(MediaClips::make(clip(u"a.avi"_s), MediaClips::Kind::Avi, 1, &error), qPrintable(error));

        // The running program's folder.
        QVERIFY(m_program.isValid());
        SetProgramDirectory(m_program.path());
        QVERIFY(QFile::copy(QStringLiteral(ORVENTO_SOURCE_DIR "/data/ConvertProfiles.xml"),
            ProgramDirectory() + u"ConvertProfiles.xml"_s));
        QVERIFY(QFile::link(QStringLiteral(ORVENTO_FFMPEG), ProgramDirectory() + u"Ffmpeg"_s));
        QVERIFY(writeFile(ProgramFileName(u".dat"_s), QByteArray()));

        // The second start's folder: a copy of the built one, so that a
        // start that opened a window of its own would leave its settings
        // file there.
        QVERIFY(CopyBuiltProgram(m_secondFolder.path()));
    }

    void cleanupTestCase() { SetProgramDirectory(QString()); }

    void cleanup()
    {
        // No second start may have opened a window of its own.
        QVERIFY(!QFile::exists(m_secondFolder.filePath(u"orvento.ini"_s)));
    }

    // The files of a second start reach the running window intact, whatever
    // their names, through the same rules as the open dialog's picks, and
    // the window comes to the front.
    void handsFilesToTheRunningWindow()
    {
        ScriptedDialogs dialogs;
        TSingleWindowService service;
        QVERIFY(service.Claim(QDBusConnection::sessionBus()));
        const auto form = makeForm();
        service.SetWindow(form.get());
        form->showMinimized();
        QVERIFY(form->isMinimized());

        QTemporaryDir here;
        QVERIFY(here.isValid());
        const QStringList hostile { u"-style"_s, u"-name.avi"_s, u"quote\".avi"_s, u"$(touch x).avi"_s,
            u"new\nline.avi"_s, u"видео ü.avi"_s, u"it's; rm -rf ~.avi"_s, u"back\\slash.avi"_s,
            u"--help"_s };
        for (const QString &name : hostile)
            QVERIFY2(QFile::copy(clip(u"a.avi"_s), here.filePath(name)), qPrintable(name));
        QVERIFY(QDir(here.path()).mkdir(u"folder"_s));
        QVERIFY(QFile::copy(clip(u"a.avi"_s), here.filePath(u"folder/2.avi"_s)));
        QVERIFY(QFile::copy(clip(u"a.avi"_s), here.filePath(u"folder/1.avi"_s)));
        QVERIFY(writeFile(here.filePath(u"notes.txt"_s), "not a video\n"));
        QVERIFY(QFile::copy(clip(u"a.avi"_s), here.filePath(u"sound.wav"_s)));
        QTemporaryDir elsewhere;
        QVERIFY(QFile::copy(clip(u"a.avi"_s), elsewhere.filePath(u"far.avi"_s)));

        // Qt's own option before "--" is Qt's; after it, names.
        QProcess second;
        QVERIFY(runSecondStart(second,
            QStringList { u"-platform"_s, u"offscreen"_s, u"--"_s } + hostile
                + QStringList { u"folder"_s, elsewhere.filePath(u"far.avi"_s), u"notes.txt"_s,
                    u"sound.wav"_s },
            here.path()));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QStringList expected;
        for (const QString &name : hostile)
            expected.append(here.filePath(name));
        expected << here.filePath(u"folder/1.avi"_s) << here.filePath(u"folder/2.avi"_s)
                 << elsewhere.filePath(u"far.avi"_s);
        // "notes.txt" comes last but for the ".wav": once it has been refused,
        // every file has been judged.
        QVERIFY(QTest::qWaitFor([&] { return !dialogs.shown().isEmpty() && !form->IsAddingFiles(); }, 60000));
        QCOMPARE(listedPaths(*form), expected);
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().constFirst().text, UnsupportedText);
        QVERIFY(!form->isMinimized());
        QVERIFY(form->isVisible());
        // Nothing ran the names.
        QVERIFY(!QFile::exists(here.filePath(u"x"_s)));
        QVERIFY(!QFile::exists(u"x"_s));
    }

    // A second start without files brings the window up and adds nothing.
    void secondStartWithoutFilesShowsTheWindow()
    {
        ScriptedDialogs dialogs;
        TSingleWindowService service;
        QVERIFY(service.Claim(QDBusConnection::sessionBus()));
        const auto form = makeForm();
        service.SetWindow(form.get());
        form->showMinimized();

        QProcess second;
        QVERIFY(runSecondStart(second, {}, m_clips.path()));
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY(!form->isMinimized());
        QCOMPARE(form->FileCount(), 0);
        QVERIFY(dialogs.shown().isEmpty());
    }

    // A start while the running program is still making its window is
    // answered; the files go into the window once it is there.
    void filesWaitForTheWindow()
    {
        ScriptedDialogs dialogs;
        TSingleWindowService service;
        QVERIFY(service.Claim(QDBusConnection::sessionBus()));
        QProcess second;
        QVERIFY(runSecondStart(second, { u"a.avi"_s }, m_clips.path()));
        QCOMPARE(second.exitCode(), 0);

        const auto form = makeForm();
        QTest::qWait(50);
        QCOMPARE(form->FileCount(), 0);
        service.SetWindow(form.get());
        QVERIFY(waitUntilAdded(*form, 1));
        QCOMPARE(listedPaths(*form), QStringList { clip(u"a.avi"_s) });
    }

    // The second start is answered at once, even when adding the files asks
    // a question that stays open (the window is converting): the question
    // never holds up the caller, and the busy rule holds as for the dialog.
    void questionDoesNotHoldUpTheCaller()
    {
        WaitingDialogs dialogs;
        TSingleWindowService service;
        QVERIFY(service.Claim(QDBusConnection::sessionBus()));
        const auto form = makeForm();
        service.SetWindow(form.get());
        form->Redirector().SetCommandLine(u"sleep 30"_s);
        form->Redirector().Execute();
        QVERIFY(form->IsEncoding());

        QProcess second;
        bool endedWhileAsked = false;
        dialogs.whileOpen = [&] {
            endedWhileAsked
                = QTest::qWaitFor([&second] { return second.state() == QProcess::NotRunning; }, 60000);
        };
        QVERIFY(runSecondStart(second, { u"a.avi"_s }, m_clips.path()));
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(dialogs.shown, QStringList { BusyText });
        QVERIFY2(endedWhileAsked, "the second start waited for the question to be answered");
        QCOMPARE(form->FileCount(), 0);

        form->Redirector().Terminate(0);
        QTRY_VERIFY(!form->IsEncoding());
    }

    // Called directly on the bus (any program of the user may): every
    // element is a path, and only absolute ones are taken; a call of
    // another shape adds nothing.
    void takesOnlyAbsolutePaths()
    {
        ScriptedDialogs dialogs;
        TSingleWindowService service;
        QVERIFY(service.Claim(QDBusConnection::sessionBus()));
        const auto form = makeForm();
        service.SetWindow(form.get());

        QDBusConnection caller = QDBusConnection::connectToBus(
            QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")), u"caller"_s);
        QVERIFY(caller.isConnected());
        QDBusMessage call = QDBusMessage::createMethodCall(TSingleWindowService::ServiceName,
            TSingleWindowService::ObjectPath, TSingleWindowService::InterfaceName, u"Open"_s);
        call.setArguments(
            { QStringList { u"a.avi"_s, QString(), u"--help"_s, u"~/a.avi"_s, clip(u"a.avi"_s) } });
        const QDBusMessage reply = caller.call(call, QDBus::BlockWithGui);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        QVERIFY(waitUntilAdded(*form, 1));

        QDBusMessage wrongShape = call;
        wrongShape.setArguments({ clip(u"a.avi"_s) });
        QCOMPARE(caller.call(wrongShape, QDBus::BlockWithGui).type(), QDBusMessage::ErrorMessage);
        QTest::qWait(100);
        QVERIFY(!form->IsAddingFiles());
        QCOMPARE(listedPaths(*form), QStringList { clip(u"a.avi"_s) });
        QVERIFY(dialogs.shown().isEmpty());

        // A closed window takes nothing: the caller hears so and opens its
        // own.
        form->close();
        QCOMPARE(caller.call(call, QDBus::BlockWithGui).type(), QDBusMessage::ErrorMessage);
        QDBusConnection::disconnectFromBus(u"caller"_s);
    }

    // The name is the arbiter: while one service holds it, another cannot
    // claim it; once the holder is gone, it can.
    void oneOwnerAtATime()
    {
        QDBusConnection other = QDBusConnection::connectToBus(
            QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")), u"other"_s);
        QVERIFY(other.isConnected());
        {
            TSingleWindowService first;
            QVERIFY(first.Claim(QDBusConnection::sessionBus()));
            TSingleWindowService second;
            QVERIFY(!second.Claim(other));
            QVERIFY(!second.IsServing());
        }
        TSingleWindowService later;
        QVERIFY(later.Claim(other));
        QDBusConnection::disconnectFromBus(u"other"_s);
    }

    // A hand-over that gets no answer in time fails, and a start without a
    // bus hands over to no one.
    void handOverFailsWithoutAnAnswer()
    {
        TSingleWindowService service;
        QVERIFY(service.Claim(QDBusConnection::sessionBus()));
        const auto form = makeForm();
        service.SetWindow(form.get());
        QDBusConnection caller = QDBusConnection::connectToBus(
            QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")), u"caller"_s);
        // This thread is the window's, and it waits in the call: no answer.
        QVERIFY(!HandOverToRunningWindow(caller, {}, 300));
        QDBusConnection::disconnectFromBus(u"caller"_s);
        QVERIFY(!HandOverToRunningWindow(QDBusConnection(u"never connected"_s), {}));
    }
};

int main(int argc, char **argv)
{
    PrivateSessionBus bus;
    QApplication app(argc, argv);
    TestSingleWindow test(bus);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singlewindow.moc"
