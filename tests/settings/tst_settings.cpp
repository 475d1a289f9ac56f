/*
 * Checks where the settings file lives, how its keys move into and out of GlobalVars and
 * MP3Settings, how decimals become text and back, and how a saved window placement is fitted to
 * the screen. init() points the program folder and the user's folders at new temporary folders and
 * resets the global fields; a test then lays out a file, calls LoadSettings() or SaveSettings(),
 * and compares fields and bytes. LoadSettings() returns true when there were settings to read and
 * false on a first start, when it writes the file. The program folder, the place of the user's
 * files, the environment, the default locale and the fields belong to the whole process, so a test
 * that changes them relies on init() and cleanup().
 */
#include "base/orventoerror.h"
#include "base/programdir.h"
#include "settings/fileprobes.h"
#include "settings/globals.h"
#include "settings/inifile.h"
#include "settings/settings.h"

#include <memory>
#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// The marker keeps a file that cannot be opened apart from an empty one.
QByteArray contentOf(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// ORVENTO_SOURCE_DIR has to be defined by the build as a string literal, because it is joined to
// the path behind it at compile time.
QString fixture(const QString &name)
{
    return QStringLiteral(ORVENTO_SOURCE_DIR "/tests/settings/data/") + name;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private:
    // Asked anew on each call, because the answer changes with SetProgramDirectory() and
    // SetUserFilesPlace(). Do not keep it across a call of either.
    QString settingsFile() const { return SettingsFileName(); }
    // The bare name, as folder listings and FolderEvents use it.
    QString settingsFileEntry() const { return QFileInfo(SettingsFileName()).fileName(); }

    // A settings file with the given lines in place of the keys they name.
    void writeSettingsFile(const QList<std::array<QString, 3>> &keys)
    {
        // Keys from an earlier call must not remain. With an empty list there is no file at all
        // afterwards.
        QFile::remove(settingsFile());
        for (const auto &[section, key, value] : keys)
            WriteIniString(settingsFile(), section, key, value);
    }

    enum class WriteFailure { FolderInPlace, FolderMissing, FolderIsAFile };

    // The user's folders of this test: configuration and data.
    QString userConfig() const { return m_home->filePath(u"config"_s); }
    // init() makes neither this folder nor the configuration folder, so a test can see whether the
    // program made it.
    QString userData() const { return m_home->filePath(u"data"_s); }

    // The program folder of the running test. As a pointer it can be replaced before each run,
    // which deletes the folder before it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_home;

private Q_SLOTS:
    // Runs before each test and each table row. The order counts: the folders must exist before
    // the environment and the program directory refer to them, and both come before a test asks
    // for a file name.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid() && m_home->isValid());
        // No test reaches the real user's folders.
        qputenv("HOME", QFile::encodeName(m_home->path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(userConfig()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(userData()));
        SetProgramDirectory(m_dir->path());
        // The file's content and its failures are tested in the program
        // folder, whatever the folder's rights; the place has tests of its own.
        SetUserFilesPlace(TUserFilesPlace::ProgramDirectory);
        // The fields are global and would otherwise still hold what the test before read or set.
        SetDefaultSettings();
        // Decimals are read with the locale's separator, so the result must not depend on the
        // machine the tests run on.
        QLocale::setDefault(QLocale::c());
    }
    // Runs after a failed test too, so a place or a locale that a test chose does not reach the
    // next one. The program directory is dropped because init() soon deletes the folder behind it.
    void cleanup()
    {
        SetUserFilesPlace(TUserFilesPlace::Decide);
        SetProgramDirectory(QString());
        QLocale::setDefault(QLocale::c());
    }

    // Where the settings live: in the program folder when the user can write
    // it, else in the user's configuration folder, which then takes over the
    // settings of the copy of the program folder that earlier versions kept
    // in the user's data folder, once. The real rights decide: the program
    // folder is closed to new files, for root too.
    void settingsLocation_data()
    {
        QTest::addColumn<bool>("programFolderWritable");
        QTest::addColumn<QByteArray>("oldCopy"); // the old copy's settings file, if any
        QTest::addColumn<QByteArray>("configFile"); // already in the configuration folder, if any
        QTest::addColumn<bool>("expectInProgramFolder");
        QTest::addColumn<QByteArray>("expectedContent"); // empty: a first start's file
        QTest::addColumn<int>("expectedPriority");
        // The two files differ in Priority, 3 against 2, so the value loaded tells which of them
        // was read.
        const QByteArray old = "[System]\nPriority=3\nFont=DejaVu Sans\n";
        const QByteArray mine = "[System]\nPriority=2\n";
        QTest::newRow("writable, first start")
            << true << QByteArray() << QByteArray() << true << QByteArray() << 0;
        QTest::newRow("writable, the old copy is not the program's business")
            << true << old << QByteArray() << true << QByteArray() << 0;
        QTest::newRow("read-only, first start")
            << false << QByteArray() << QByteArray() << false << QByteArray() << 0;
        QTest::newRow("read-only, the old copy's settings taken over")
            << false << old << QByteArray() << false << old << 3;
        // With a file already in the configuration folder the old copy no longer matters: the
        // result is 2 and not 3.
        QTest::newRow("read-only, taken over before: the old copy is left alone")
            << false << old << mine << false << mine << 2;
    }
    // Lays out the files a start would find, loads twice, and checks after the first load which
    // file is used, what it holds and that nothing else was made.
    void settingsLocation()
    {
        QFETCH(bool, programFolderWritable);
        QFETCH(QByteArray, oldCopy);
        QFETCH(QByteArray, configFile);
        QFETCH(bool, expectInProgramFolder);
        QFETCH(QByteArray, expectedContent);
        QFETCH(int, expectedPriority);
        SetUserFilesPlace(TUserFilesPlace::Decide);
        // This call already settles the place, before the folders below are laid out and before
        // the program folder is closed. Just the file name is kept from it.
        const QString name = QFileInfo(SettingsFileName()).fileName();
        const QString oldFile = userData() + u"/orvento/"_s + name;
        const QString configured = userConfig() + u"/orvento/"_s + name;
        if (!oldCopy.isEmpty()) {
            QVERIFY(QDir().mkpath(userData() + u"/orvento"_s));
            QFile file(oldFile);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(oldCopy);
        }
        if (!configFile.isEmpty()) {
            QVERIFY(QDir().mkpath(userConfig() + u"/orvento"_s));
            QFile file(configured);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(configFile);
        }
        SetProgramDirectory(m_dir->path()); // decides anew
        // The folder must be closed after the old decision is dropped and before the next question
        // for the file name, or the place would be settled while the folder still takes files. It
        // stays closed to the end of the method, through both loads.
        std::optional<ClosedFolder> closed;
        if (!programFolderWritable) {
            closed.emplace(m_dir->path());
            if (!closed->refusesNewFiles())
                QSKIP("the program folder cannot be closed to new files here");
        }

        const QString expectedFile = expectInProgramFolder ? QDir(m_dir->path()).filePath(name) : configured;
        QCOMPARE(SettingsFileName(), expectedFile);
        QCOMPARE(UserFilesInProgramDirectory(), expectInProgramFolder);
        // Taking over the old copy counts as settings that were read, so a first start is the one
        // case that gives false.
        QCOMPARE(LoadSettings(), !expectedContent.isEmpty());
        QCOMPARE(GlobalVars.Priority, quint8(expectedPriority));
        if (expectedContent.isEmpty()) {
            // The expected file is kept as a template, because the program folder has another path
            // in each run and the file names it in the encoder's path.
            QByteArray firstStart = contentOf(fixture(u"firststart.ini"_s));
            firstStart.replace("@PROGRAM_DIR@", ProgramDirectory().toLocal8Bit());
            expectedContent = firstStart;
        }
        QCOMPARE(contentOf(expectedFile), expectedContent);
        // Nothing else is written anywhere: the program folder stays empty
        // when it is not the place, the old copy as it was.
        const auto entries = [](const QString &folder) {
            return QDir(folder).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        QCOMPARE(entries(m_dir->path()), expectInProgramFolder ? QStringList { name } : QStringList());
        // The configuration folder must exist exactly when it is the place in use; the program
        // must not make it just in case.
        QVERIFY(QFileInfo::exists(userConfig()) != expectInProgramFolder);
        if (oldCopy.isEmpty())
            QVERIFY(!QFileInfo::exists(userData()));
        else
            QCOMPARE(contentOf(oldFile), oldCopy);

        // The next start reads the same file, and takes nothing over again.
        if (!oldCopy.isEmpty()) {
            // The old copy now says 1, a priority that no row expects. If the second start took it
            // over again, the checks below would see it.
            QFile file(oldFile);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("[System]\nPriority=1\n");
        }
        // True in every row now, since the first load has left a file behind even on a first
        // start.
        QVERIFY(LoadSettings());
        QCOMPARE(GlobalVars.Priority, quint8(expectedPriority));
        QCOMPARE(contentOf(expectedFile), expectedContent);
    }

    // Without XDG_CONFIG_HOME and XDG_DATA_HOME the user's folders are those
    // under the home folder; a relative value is no folder and is ignored.
    void userFoldersUnderTheHomeFolder_data()
    {
        QTest::addColumn<QByteArray>("xdgValue"); // empty: unset
        QTest::newRow("unset") << QByteArray();
        QTest::newRow("relative") << QByteArray("relative/folder");
    }
    // HOME still points at the temporary folder, so the defaults .config and .local/share are
    // found below it. A relative value must lead to the same paths as no value.
    void userFoldersUnderTheHomeFolder()
    {
        QFETCH(QByteArray, xdgValue);
        for (const char *variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME" }) {
            if (xdgValue.isEmpty())
                qunsetenv(variable);
            else
                qputenv(variable, xdgValue);
        }
        // Chosen outright, because the program folder of this test can be written and would win if
        // the rights decided.
        SetUserFilesPlace(TUserFilesPlace::UserFolders);
        QCOMPARE(SettingsFileName(), m_home->filePath(u".config/orvento/tst_settings.ini"_s));
        QCOMPARE(UserDataDirectory(), m_home->filePath(u".local/share/orvento/"_s));
        // False for a first start. Neither .config nor the folder below it exists yet, so loading
        // has to make them before it can write the file.
        QVERIFY(!LoadSettings());
        QVERIFY(QFileInfo(m_home->filePath(u".config/orvento/tst_settings.ini"_s)).isFile());
        // The files of the program folder stay where they were.
        QCOMPARE(ProgramFileName(u".dat"_s), QDir(m_dir->path()).filePath(u"tst_settings.dat"_s));
        // The encoder's default path still starts in the program folder, even though the settings
        // lie elsewhere.
        QCOMPARE(GlobalVars.EncoderPath, ProgramDirectory() + u"Ffmpeg"_s);
    }

    // The place is decided once: a program folder that turns read-only
    // while the program runs keeps its files where they were.
    void placeIsDecidedOncePerRun()
    {
        SetUserFilesPlace(TUserFilesPlace::Decide);
        // The first question for the name decides the place; at this point the folder still takes
        // files.
        const QString inProgramFolder = SettingsFileName();
        QVERIFY(inProgramFolder.startsWith(m_dir->path()));
        ClosedFolder closed(m_dir->path());
        if (!closed.refusesNewFiles())
            QSKIP("the program folder cannot be closed to new files here");
        // The folder is closed by now, and the answer must not change. Otherwise a running program
        // would read its settings from one file and save them to another.
        QCOMPARE(SettingsFileName(), inProgramFolder);
        QVERIFY(UserFilesInProgramDirectory());
        // A new program folder is decided anew.
        SetProgramDirectory(m_dir->path());
        // The path given was the same as before, yet setting it dropped the decision. Now the
        // closed folder loses to the configuration folder.
        QCOMPARE(SettingsFileName(), userConfig() + u"/orvento/tst_settings.ini"_s);
    }

    // A message about the file names the file in the user's folder.
    void messagesNameTheFileInUse()
    {
        SetUserFilesPlace(TUserFilesPlace::UserFolders);
        const QString file = userConfig() + u"/orvento/tst_settings.ini"_s;
        QVERIFY(QDir().mkpath(userConfig() + u"/orvento"_s));
        // The text is no decimal number, so loading throws when it comes to this key.
        WriteIniString(file, u"Audio"_s, u"HighpassFreq"_s, u"abc"_s);
        try {
            LoadSettings();
            QFAIL("no error");
        } catch (const OrventoError &error) {
            QVERIFY2(error.message().contains(u'"' + file + u'"'), qPrintable(error.message()));
        }
        // One that cannot be made: a file where the configuration folder should be.
        QVERIFY(QFile::remove(file));
        // The folder has to go first, because the next lines make a regular file of the same name.
        // Below that file neither the program's folder nor its settings file can be made.
        QVERIFY(QDir(userConfig()).removeRecursively());
        QFile blocker(userConfig());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        try {
            LoadSettings();
            QFAIL("no error");
        } catch (const OrventoError &error) {
            QVERIFY2(error.message().contains(u'"' + file + u'"'), qPrintable(error.message()));
        }
    }

    void programFileName_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lowered name") << u"/opt/Orvento/"_s << u"Orvento"_s << u"/opt/Orvento/orvento.ini"_s;
        // The extension is taken off and the rest goes to small letters: Conv.EXE becomes conv and
        // then conv.ini.
        QTest::newRow("extension replaced") << u"/T/"_s << u"Conv.EXE"_s << u"/T/conv.ini"_s;
        QTest::newRow("last extension only") << u"/t/"_s << u"a.b.c"_s << u"/t/a.b.ini"_s;
        // The letters A to Z are lowered and Ä stays, so the file name does not depend on a
        // locale's rules.
        QTest::newRow("only ASCII lowered") << u"/t/"_s << u"ÄBC"_s << u"/t/Äbc.ini"_s;
        // A dot at the very start begins no extension. If it did, nothing of the name would be
        // left and the result would be /t/.ini.
        QTest::newRow("leading dot kept") << u"/t/"_s << u".Hidden"_s << u"/t/.hidden.ini"_s;
    }
    void programFileName()
    {
        QFETCH(QString, directory);
        QFETCH(QString, executable);
        QFETCH(QString, expected);
        QCOMPARE(ProgramFileNameFor(directory, executable, u".ini"_s), expected);
    }

    // Both files lie in the program folder, because init() chose that place outright.
    void settingsFileBesideTheExecutable()
    {
        QCOMPARE(SettingsFileName(), QDir(m_dir->path()).filePath(u"tst_settings.ini"_s));
        QCOMPARE(ProgramFileName(u".dat"_s), QDir(m_dir->path()).filePath(u"tst_settings.dat"_s));
    }

    // The file is compared byte for byte, so a new key, another order or another default needs a
    // change in firststart.ini as well.
    void firstStartWritesEveryKey()
    {
        QVERIFY(!LoadSettings());
        QByteArray expected = contentOf(fixture(u"firststart.ini"_s));
        expected.replace("@PROGRAM_DIR@", ProgramDirectory().toLocal8Bit());
        QCOMPARE(contentOf(settingsFile()), expected);
        // Saving the settings does not write the window's section. This checks the expected text,
        // which the file has just been found equal to.
        QVERIFY(!expected.contains("[Form]"));

        // The next start reads the file back to the same fields.
        GlobalVars.Priority = 9;
        // These are values the file does not hold, so the checks after the load can pass only if
        // the fields were read again.
        MP3Settings.qLevel = 9;
        GlobalVars.Font.clear();
        QVERIFY(LoadSettings());
        QCOMPARE(GlobalVars.Priority, quint8(0));
        QCOMPARE(MP3Settings.qLevel, -1);
        // A first start writes Tahoma, which is then read back. A file that lacks the key gives MS
        // Sans Serif instead, as missingKeysKeepCurrentValues() checks.
        QCOMPARE(GlobalVars.Font, u"Tahoma"_s);
        QCOMPARE(GlobalVars.EncoderPath, ProgramDirectory() + u"Ffmpeg"_s);
        QCOMPARE(contentOf(settingsFile()), expected);
    }

    void firstStartInAnotherLocale()
    {
        // In German the decimal separator is a comma. The file must hold a point all the same, so
        // that it can be read under another locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Set before the first load, because a first start writes what the fields hold at that
        // time.
        MP3Settings.HighpassFreq = 16.5;
        QVERIFY(!LoadSettings());
        QVERIFY(contentOf(settingsFile()).contains("\nHighpassFreq=16.5\n"));
        // Cleared so that the 16.5 checked below can have come only from the file.
        MP3Settings.HighpassFreq = 0;
        QVERIFY(LoadSettings());
        QCOMPARE(MP3Settings.HighpassFreq, 16.5);
    }

    void firstStartWritesTheFileOnce()
    {
        // The watch must exist before the load, since events from before it are not reported.
        FolderEvents events(m_dir->path());
        QVERIFY(events.isWatching());
        QVERIFY(!LoadSettings());
        // A whole file takes the name once, and no byte is ever written
        // under the name itself.
        QCOMPARE(events.count(settingsFileEntry(), IN_CREATE | IN_MOVED_TO), 1);
        QCOMPARE(events.count(settingsFileEntry(), IN_MODIFY), 0);

        SaveSettings();
        // The count goes on from the first check: one arrival from the first start and one from
        // this save make two.
        QCOMPARE(events.count(settingsFileEntry(), IN_CREATE | IN_MOVED_TO), 2);
        QCOMPARE(events.count(settingsFileEntry(), IN_MODIFY), 0);
    }

    // The file is opened once for a whole load, however many keys there are, and once more for the
    // window's placement. Reading key by key would open it again for each key.
    void settingsFileIsReadInOneGo()
    {
        // Copied before the watch begins, so the copying itself is not counted as an open.
        QVERIFY(QFile::copy(fixture(u"allkeys.ini"_s), settingsFile()));
        FolderEvents events(m_dir->path());
        QVERIFY(events.isWatching());
        QVERIFY(LoadSettings());
        QCOMPARE(events.count(settingsFileEntry(), IN_OPEN), 1);
        ReadWindowPlacement(u"Form"_s, QRect(1, 2, 3, 4), QSize(1024, 768));
        QCOMPARE(events.count(settingsFileEntry(), IN_OPEN), 2);
    }

    void failedSaveKeepsTheOldFile()
    {
        // A file with none of the keys yet: every key must go in, and the
        // process may make the file only a little larger. Some keys would
        // fit; none may land.
        const QByteArray old = "[Form]\r\nx=7\r\nwidth=688\r\n";
        {
            // The inner block closes the file before the size limit below comes into force.
            QFile file(settingsFile());
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        }
        {
            // The old file has 24 bytes, so no file may grow past 224. The limit ends with this
            // block, before the old file is checked.
            FileSizeLimit limit(old.size() + 200);
            QVERIFY(limit.isSet());
            try {
                SaveSettings();
                QFAIL("no error");
            } catch (const OrventoError &error) {
                QVERIFY2(error.message().contains(u'"' + settingsFile() + u'"'), qPrintable(error.message()));
            }
        }
        QCOMPARE(contentOf(settingsFile()), old);
        // The new content that did not fit must not stay behind under a temporary name.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { settingsFileEntry() });
    }

    // Checks the fields one by one against the values in allkeys.ini. When a setting is added, the
    // fixture and this list have to change together.
    void everyKeyIsRead()
    {
        QVERIFY(QFile::copy(fixture(u"allkeys.ini"_s), settingsFile()));
        QVERIFY(LoadSettings());
        const TGlobalVars &g = GlobalVars;
        QCOMPARE(g.EncoderPath, u"../bin/ffmpeg"_s);
        QCOMPARE(g.LastOpenDir, u"/home/user/Videos/"_s);
        QCOMPARE(g.Priority, quint8(2));
        QCOMPARE(g.ShutdownFlag, quint8(0));
        QCOMPARE(g.Font, u"DejaVu Sans"_s);
        QCOMPARE(g.XPMenu, false);
        // The same colour appears in savedFieldsReadBack() in decimal: 0xFF8000 is 16744448.
        QCOMPARE(g.LRColor, 0xFF8000);
        QCOMPARE(g.MSColor, -1);
        QCOMPARE(g.Jobs, 3);
        const TMP3Settings &m = MP3Settings;
        QCOMPARE(m.Description, u"Phone, small"_s);
        QCOMPARE(m.Bitrate, 96);
        QCOMPARE(m.Mode, quint8(3));
        QCOMPARE(m.Optimization, quint8(2));
        QCOMPARE(m.VBREnabled, true);
        QCOMPARE(m.VBRQuality, 7);
        QCOMPARE(m.VBRMaxBitrate, 256);
        QCOMPARE(m.VBRDisableTag, true);
        QCOMPARE(m.VBRStrictMin, true);
        QCOMPARE(m.UseABR, true);
        QCOMPARE(m.ABRTargetBitrate, 160);
        QCOMPARE(m.Resampling, quint8(44));
        QCOMPARE(m.HighpassFreq, 16.5);
        QCOMPARE(m.HighpassEnabled, true);
        QCOMPARE(m.HighpassWidth, 0.125);
        QCOMPARE(m.HighWidthEnabled, true);
        QCOMPARE(m.LowpassFreq, 16000.5);
        QCOMPARE(m.LowpassEnabled, true);
        QCOMPARE(m.LowpassWidth, 8.25);
        QCOMPARE(m.LowWidthEnabled, true);
        QCOMPARE(m.Crc, true);
        // The two flags come from keys of their own in the file and are joined into one field.
        QCOMPARE(m.Flags, TMP3Flags(TMP3Flag::Copy | TMP3Flag::Copyright));
        QCOMPARE(m.ATHControl, quint8(3));
        QCOMPARE(m.DifferentBlockTypes, true);
        QCOMPARE(m.DisableFiltering, true);
        QCOMPARE(m.NoRes, true);
        QCOMPARE(m.NoShort, true);
        QCOMPARE(m.ISO, true);
        QCOMPARE(m.CustomOptions, u"-q 2 --strictly-enforce-ISO"_s);
        QCOMPARE(m.OnlyCustomOptions, true);
        QCOMPARE(m.OutDir, u"/tmp/out/"_s);
        QCOMPARE(m.Delete, false);
        QCOMPARE(m.UseInputDir, false);
        QCOMPARE(m.qLevel, 5);
    }

    // Loads known settings, saves them in a new folder, loads that file over the defaults and
    // saves again. If a field were lost or altered on the way, the two saved files would differ.
    void savedFieldsReadBack()
    {
        QVERIFY(QFile::copy(fixture(u"allkeys.ini"_s), settingsFile()));
        QVERIFY(LoadSettings());
        const QString first = settingsFile();
        QTemporaryDir other;
        // From here settingsFile() names a file in the other folder. It does not exist yet, so the
        // save has no lines of the fixture to keep.
        SetProgramDirectory(other.path());
        SaveSettings();
        const QByteArray saved = contentOf(settingsFile());
        QVERIFY(saved.contains("\nLRColor=16744448\n"));
        // The fixture sets Jobs, but a save leaves that key out.
        QVERIFY(!saved.toLower().contains("jobs"));

        // Without this the fields would still hold the first load's values, and a key that is not
        // read back would go unnoticed.
        SetDefaultSettings();
        QVERIFY(LoadSettings());
        // A save keeps lines it does not own, so the file is removed to make the second save start
        // from nothing as the first did.
        QFile::remove(settingsFile());
        SaveSettings();
        QCOMPARE(contentOf(settingsFile()), saved);
        // Makes sure that the program folder did change and the fixture's copy was not the file
        // being compared.
        QVERIFY(first != settingsFile());
    }

    void valueKinds_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");

        const QString s = u"System"_s;
        QTest::newRow("priority 2") << s << u"Priority"_s << u"2"_s << u"Priority"_s << u"2"_s;
        // The field has 8 bits and keeps the low ones: 258 is 256 + 2, which leaves 2. In the next
        // row -1 becomes 255 in the same way.
        QTest::newRow("priority 258, low 8 bits")
            << s << u"Priority"_s << u"258"_s << u"Priority"_s << u"2"_s;
        QTest::newRow("priority -1") << s << u"Priority"_s << u"-1"_s << u"Priority"_s << u"255"_s;
        QTest::newRow("priority hex") << s << u"Priority"_s << u"0x3"_s << u"Priority"_s << u"3"_s;
        QTest::newRow("priority word") << s << u"Priority"_s << u"high"_s << u"Priority"_s << u"0"_s;
        QTest::newRow("XPMenu yes") << s << u"XPMenu"_s << u"yes"_s << u"XPMenu"_s << u"1"_s;
        QTest::newRow("XPMenu 0") << s << u"XPMenu"_s << u"0"_s << u"XPMenu"_s << u"0"_s;
        QTest::newRow("UseInputDir 2")
            << u"General"_s << u"UseInputDir"_s << u"2"_s << u"UseInputDir"_s << u"1"_s;
        QTest::newRow("colour in hex") << s << u"LRColor"_s << u"0X00FF"_s << u"LRColor"_s << u"255"_s;
        // The file exists but lacks Font, so the fixed fallback is used. The row below has the key
        // without a value, and that stays empty.
        QTest::newRow("font missing") << s << u"Other"_s << u"x"_s << u"Font"_s << u"MS Sans Serif"_s;
        QTest::newRow("font empty") << s << u"Font"_s << QString() << u"Font"_s << QString();
        // Of the 3000 letters 2047 are kept, and the rest is dropped without an error.
        QTest::newRow("long text cut") << u"General"_s << u"Description"_s << QString(3000, u'd')
                                       << u"Description"_s << QString(2047, u'd');
        QTest::newRow("decimal") << u"Audio"_s << u"LowpassWidth"_s << u"16.5"_s << u"LowpassWidth"_s
                                 << u"16.5"_s;
        QTest::newRow("decimal with exponent")
            << u"Audio"_s << u"LowpassWidth"_s << u"1.5e3"_s << u"LowpassWidth"_s << u"1500"_s;
        QTest::newRow("flags copy only") << u"Flags"_s << u"Copy"_s << u"1"_s << u"Flags"_s << u"1"_s;
        QTest::newRow("flags copyright only")
            << u"Flags"_s << u"Copyright"_s << u"7"_s << u"Flags"_s << u"2"_s;
        QTest::newRow("last open dir") << s << u"LastOpenDir"_s << u"/v/"_s << u"LastOpenDir"_s << u"/v/"_s;
    }
    void valueKinds()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        writeSettingsFile({ { section, key, value } });
        QVERIFY(LoadSettings());
        // Built after the load, because it copies the fields as they are now. Turned into text,
        // fields of different types fit one table; a bool becomes 0 or 1.
        const QHash<QString, QString> fields {
            { u"Priority"_s, QString::number(GlobalVars.Priority) },
            { u"XPMenu"_s, QString::number(GlobalVars.XPMenu) },
            { u"LRColor"_s, QString::number(GlobalVars.LRColor) },
            { u"Font"_s, GlobalVars.Font },
            { u"LastOpenDir"_s, GlobalVars.LastOpenDir },
            { u"UseInputDir"_s, QString::number(MP3Settings.UseInputDir) },
            { u"Description"_s, MP3Settings.Description },
            { u"LowpassWidth"_s, QString::number(MP3Settings.LowpassWidth) },
            { u"Flags"_s, QString::number(MP3Settings.Flags.toInt()) },
        };
        // A misspelt field name would otherwise give an empty text and pass in the row that
        // expects one.
        QVERIFY(fields.contains(field));
        QCOMPARE(fields.value(field), expected);
    }

    // The file holds nothing but the bitrate. The encoder's path, qLevel and the highpass width
    // keep what they held before the load, while the flags, the last folder and the font do not.
    void missingKeysKeepCurrentValues()
    {
        writeSettingsFile({ { u"General"_s, u"Bitrate"_s, u"64"_s } });
        GlobalVars.EncoderPath = u"/custom/ffmpeg"_s;
        MP3Settings.qLevel = 3;
        MP3Settings.HighpassWidth = 2.5;
        MP3Settings.Flags = TMP3Flag::Copy;
        GlobalVars.LastOpenDir = u"/was/"_s;
        QVERIFY(LoadSettings());
        QCOMPARE(MP3Settings.Bitrate, 64);
        QCOMPARE(GlobalVars.EncoderPath, u"/custom/ffmpeg"_s);
        QCOMPARE(MP3Settings.qLevel, 3);
        QCOMPARE(MP3Settings.HighpassWidth, 2.5);
        // These fall back to fixed values, not the fields' own.
        QCOMPARE(MP3Settings.Flags, TMP3Flags());
        QCOMPARE(GlobalVars.LastOpenDir, QString());
        QCOMPARE(GlobalVars.Font, u"MS Sans Serif"_s);
    }

    // A setting above 0 is used as it is, up to 16. Zero stands for one job per processor, also up
    // to 16, and a negative setting gives 1.
    void effectiveJobs_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("processors");
        QTest::addColumn<int>("expected");
        QTest::newRow("one") << 1 << 4 << 1;
        QTest::newRow("two on two cores") << 2 << 2 << 2;
        // The number of processors does not limit a setting the user chose; 8 jobs on 2 cores stay
        // 8.
        QTest::newRow("more than the cores") << 8 << 2 << 8;
        QTest::newRow("the most") << 16 << 4 << 16;
        QTest::newRow("one above the most") << 17 << 4 << 16;
        QTest::newRow("999") << 999 << 4 << 16;
        QTest::newRow("largest integer") << 2147483647 << 4 << 16;
        QTest::newRow("0, one per core") << 0 << 6 << 6;
        QTest::newRow("0 on one core") << 0 << 1 << 1;
        // Without a usable processor count there must still be one job, or nothing would be
        // converted.
        QTest::newRow("0, no core count") << 0 << 0 << 1;
        QTest::newRow("0, negative core count") << 0 << -1 << 1;
        QTest::newRow("0 on many cores") << 0 << 64 << 16;
        QTest::newRow("-1") << -1 << 4 << 1;
        QTest::newRow("lowest integer") << (-2147483647 - 1) << 4 << 1;
    }
    void effectiveJobs()
    {
        QFETCH(int, setting);
        QFETCH(int, processors);
        QFETCH(int, expected);
        QCOMPARE(EffectiveJobs(setting, processors), expected);
    }

    // "Jobs" is read as the file holds it; what is no whole number, and a
    // missing key, mean one encoder whatever the field held before.
    void jobsSetting_data()
    {
        // Needed beside the value, because a missing key and a key with an empty value are
        // separate cases that both give 1.
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("read");
        QTest::addColumn<int>("jobsOnFourCores");
        QTest::newRow("absent") << false << QString() << 1 << 1;
        QTest::newRow("0") << true << u"0"_s << 0 << 4;
        QTest::newRow("2") << true << u"2"_s << 2 << 2;
        QTest::newRow("abc") << true << u"abc"_s << 1 << 1;
        // The field keeps the -1 as read; EffectiveJobs() turns it into 1 later. The 999 below is
        // likewise stored whole and cut to 16 when it is used.
        QTest::newRow("-1") << true << u"-1"_s << -1 << 1;
        QTest::newRow("999") << true << u"999"_s << 999 << 16;
        QTest::newRow("empty") << true << QString() << 1 << 1;
        QTest::newRow("number with a word") << true << u"3 jobs"_s << 1 << 1;
        QTest::newRow("beyond 32 bits") << true << u"99999999999"_s << 1 << 1;
        QTest::newRow("hexadecimal") << true << u"0x3"_s << 3 << 3;
    }
    void jobsSetting()
    {
        QFETCH(bool, present);
        QFETCH(QString, value);
        QFETCH(int, read);
        QFETCH(int, jobsOnFourCores);
        // Gives the row a file without Jobs. With no file at all, loading would be a first start
        // and return false.
        writeSettingsFile({ { u"System"_s, u"Priority"_s, u"1"_s } });
        if (present)
            WriteIniString(settingsFile(), u"system"_s, u"jobs"_s, value);
        // A number that no row expects. If a missing or bad value left the field alone, as it does
        // for qLevel, this 7 would show.
        GlobalVars.Jobs = 7;
        QVERIFY(LoadSettings());
        QCOMPARE(GlobalVars.Jobs, read);
        QCOMPARE(EffectiveJobs(GlobalVars.Jobs, 4), jobsOnFourCores);
        QCOMPARE(GlobalVars.Priority, quint8(1));
    }

    // A new file has no "Jobs", whatever the field holds, and saving leaves
    // the line a user wrote as it is.
    void jobsIsNeverWritten()
    {
        GlobalVars.Jobs = 4;
        QVERIFY(!LoadSettings());
        QVERIFY2(
            !contentOf(settingsFile()).toLower().contains("jobs"), contentOf(settingsFile()).constData());

        // Stands for a line that the user typed into the file.
        WriteIniString(settingsFile(), u"System"_s, u"Jobs"_s, u"3"_s);
        SetDefaultSettings();
        QVERIFY(LoadSettings());
        QCOMPARE(GlobalVars.Jobs, 3);
        // The field now differs from the file, 9 against 3, so a save that wrote the key would
        // change the line.
        GlobalVars.Jobs = 9;
        const QByteArray edited = contentOf(settingsFile());
        SaveSettings();
        QCOMPARE(contentOf(settingsFile()), edited);
        QVERIFY(edited.contains("\nJobs=3\n"));
    }

    // The picture's score: on unless QualityScore is 0, its floor a decimal
    // that falls back to 0.85 when it is no number; neither key is written.
    void qualitySettings_data()
    {
        QTest::addColumn<QString>("key");
        // Optional, so that a row can tell a key without a value from a key that is not in the
        // file.
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<int>("score");
        QTest::addColumn<double>("floor");
        QTest::newRow("absent") << u"QualityFloor"_s << std::optional<QString>() << 1 << 0.85;
        QTest::newRow("floor") << u"QualityFloor"_s << std::optional(u"0.9"_s) << 1 << 0.9;
        QTest::newRow("floor no number") << u"QualityFloor"_s << std::optional(u"high"_s) << 1 << 0.85;
        QTest::newRow("floor empty") << u"QualityFloor"_s << std::optional(QString()) << 1 << 0.85;
        QTest::newRow("off") << u"QualityScore"_s << std::optional(u"0"_s) << 0 << 0.85;
        // The word is no number, so the score stays on. Turning it off takes a number that is 0.
        QTest::newRow("on, no number") << u"QualityScore"_s << std::optional(u"no"_s) << 1 << 0.85;
    }
    void qualitySettings()
    {
        QFETCH(QString, key);
        QFETCH(std::optional<QString>, value);
        QFETCH(int, score);
        QFETCH(double, floor);
        writeSettingsFile({ { u"System"_s, u"Priority"_s, u"1"_s } });
        if (value)
            WriteIniString(settingsFile(), u"System"_s, key, *value);
        // Neither 7 nor 0.5 is expected in a row, so a field that was left alone cannot pass for
        // one that was read.
        GlobalVars.QualityScore = 7;
        GlobalVars.QualityFloor = 0.5;
        QVERIFY(LoadSettings());
        QCOMPARE(GlobalVars.QualityScore, score);
        QCOMPARE(GlobalVars.QualityFloor, floor);
        SaveSettings();
        // After the save the key must be in the file exactly when the test put it there.
        QCOMPARE(contentOf(settingsFile()).contains(QByteArray(key.toUtf8() + "=")), value.has_value());
    }

    void decimalNotANumber_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("word") << u"abc"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("comma in the C locale") << u"16,5"_s;
        QTest::newRow("trailing text") << u"16.5Hz"_s;
        QTest::newRow("nan") << u"nan"_s;
        QTest::newRow("infinity") << u"-Infinity"_s;
    }
    // A bad decimal stops the load with an exception that names the key and the file. What was
    // read before it is not undone, so the fields are then partly new and partly as they were.
    void decimalNotANumber()
    {
        QFETCH(QString, value);
        // Apart from the tested value the keys hold good values other than 0. A field still at 0
        // or false afterwards was therefore not reached.
        writeSettingsFile({
            { u"Expert"_s, u"qLevel"_s, u"7"_s },
            { u"Audio"_s, u"Resampling"_s, u"5"_s },
            { u"Audio"_s, u"HighpassEnabled"_s, u"1"_s },
            { u"Audio"_s, u"HighpassFreq"_s, value },
            { u"Audio"_s, u"HighWidthEnabled"_s, u"1"_s },
            { u"Audio"_s, u"HighpassWidth"_s, u"3"_s },
            { u"Audio"_s, u"LowpassEnabled"_s, u"1"_s },
            { u"Audio"_s, u"LowpassFreq"_s, u"4"_s },
            { u"Audio"_s, u"LowWidthEnabled"_s, u"1"_s },
            { u"Audio"_s, u"LowpassWidth"_s, u"5"_s },
        });
        try {
            // The locale is passed in, because the row with the comma is wrong only where the
            // comma is not the decimal separator.
            LoadSettings(QLocale::c());
            QFAIL("no error");
        } catch (const OrventoError &error) {
            QVERIFY2(error.message().contains(u"\"HighpassFreq\""_s), qPrintable(error.message()));
            QVERIFY2(error.message().contains(settingsFile()), qPrintable(error.message()));
        }
        // Read up to the bad key...
        QCOMPARE(MP3Settings.qLevel, 7);
        QCOMPARE(MP3Settings.Resampling, quint8(5));
        QCOMPARE(MP3Settings.HighpassEnabled, true);
        // ...and not after it.
        QCOMPARE(MP3Settings.HighpassFreq, 0.0);
        QCOMPARE(MP3Settings.HighWidthEnabled, false);
        QCOMPARE(MP3Settings.HighpassWidth, 0.0);
        QCOMPARE(MP3Settings.LowpassEnabled, false);
        QCOMPARE(MP3Settings.LowpassFreq, 0.0);
        QCOMPARE(MP3Settings.LowWidthEnabled, false);
        QCOMPARE(MP3Settings.LowpassWidth, 0.0);
    }

    // The program writes decimals with a point, while a user may type the comma of the locale.
    // Under a German locale both must be read, even within one file.
    void decimalCommaLocaleReadsBothSeparators()
    {
        const QLocale german(QLocale::German, QLocale::Germany);
        writeSettingsFile(
            { { u"Audio"_s, u"HighpassFreq"_s, u"16.5"_s }, { u"Audio"_s, u"LowpassFreq"_s, u"2,25"_s } });
        QVERIFY(LoadSettings(german));
        QCOMPARE(MP3Settings.HighpassFreq, 16.5);
        QCOMPARE(MP3Settings.LowpassFreq, 2.25);
    }

    void floatToIniText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << u"0"_s;
        QTest::newRow("sixteen and a half") << 16.5 << u"16.5"_s;
        QTest::newRow("negative") << -0.125 << u"-0.125"_s;
        QTest::newRow("no group separator") << 1234567.25 << u"1234567.25"_s;
        // The sum of 0.1 and 0.2 is a little above 0.3 as a double. Fifteen digits round the
        // excess away, where seventeen would show it.
        QTest::newRow("15 significant digits") << 0.1 + 0.2 << u"0.3"_s;
        QTest::newRow("large") << 1e20 << u"1e+20"_s;
    }
    // Writes and reads each number under four locales. The Arabic one can bring other digits and
    // separators, so text that followed the locale would differ from the expected one.
    void floatToIniText()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        for (const QLocale &locale : { QLocale::c(), QLocale(QLocale::German, QLocale::Germany),
                 QLocale(QLocale::English, QLocale::UnitedStates),
                 QLocale(QLocale::Arabic, QLocale::Egypt) }) {
            // The text is made without a locale argument, so the default locale is the one that
            // could leak into it. cleanup() sets it back.
            QLocale::setDefault(locale);
            QCOMPARE(FloatToIniText(value), expected);
            // The sum of 0.1 and 0.2 comes back as 0.3, since its last digits were not written;
            // the other numbers come back as they were.
            QCOMPARE(IniTextToFloat(FloatToIniText(value), locale), value == 0.1 + 0.2 ? 0.3 : value);
        }
    }

    void iniTextToFloat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("expected");
        const QLocale c = QLocale::c();
        const QLocale german(QLocale::German, QLocale::Germany);
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("point, C") << u"16.5"_s << c << true << 16.5;
        // A point separates groups of digits in German, yet here it must be read as the decimal
        // point, because that is how the program writes it.
        QTest::newRow("point, German") << u"16.5"_s << german << true << 16.5;
        QTest::newRow("comma, German") << u"16,5"_s << german << true << 16.5;
        QTest::newRow("comma, C") << u"16,5"_s << c << false << 0.0;
        // The comma groups digits in this locale. It is refused, so 1,000 becomes neither a
        // thousand nor one.
        QTest::newRow("group separator, US") << u"1,000"_s << us << false << 0.0;
        QTest::newRow("two points, German") << u"1.000.5"_s << german << false << 0.0;
        QTest::newRow("blanks") << u" 2.5 "_s << c << true << 2.5;
        QTest::newRow("negative, German") << u"-0.5"_s << german << true << -0.5;
        QTest::newRow("empty") << QString() << c << false << 0.0;
        QTest::newRow("word") << u"abc"_s << german << false << 0.0;
        // Below the range of a double the result is 0 and no error. Above the range, as with 1e400
        // further down, the text is refused.
        QTest::newRow("too small is 0") << u"1e-400"_s << c << true << 0.0;
        QTest::newRow("too small, negative, German") << u" -0,5e-400"_s << german << true << 0.0;
        // The same case without an exponent: the 1 stands in the 401st decimal place, far below
        // the smallest double.
        QTest::newRow("too small without exponent")
            << u"0."_s + QString(400, u'0') + u"1"_s << c << true << 0.0;
        // The smallest number above 0 that a double can hold must not be treated as too small.
        QTest::newRow("smallest denormal") << u"4.9e-324"_s << c << true << 4.9e-324;
        QTest::newRow("too large") << u"1e400"_s << c << false << 0.0;
        // Treating tiny numbers as 0 must not let malformed text through. This row and the two
        // below look like tiny numbers but break the format.
        QTest::newRow("exponent without digits") << u"1e-"_s << c << false << 0.0;
        QTest::newRow("blank inside") << u"1 e-400"_s << c << false << 0.0;
        QTest::newRow("comma, too small, C") << u"1,5e-400"_s << c << false << 0.0;
        // Not numbers that a setting can hold, however a library spells them.
        QTest::newRow("nan") << u"nan"_s << c << false << 0.0;
        QTest::newRow("NaN, German") << u"NaN"_s << german << false << 0.0;
        QTest::newRow("signed nan") << u"-nan"_s << c << false << 0.0;
        QTest::newRow("inf") << u"inf"_s << c << false << 0.0;
        QTest::newRow("INF with blanks") << u" INF "_s << c << false << 0.0;
        QTest::newRow("signed inf") << u"+inf"_s << c << false << 0.0;
        QTest::newRow("infinity") << u"infinity"_s << c << false << 0.0;
        QTest::newRow("negative Infinity, German") << u"-Infinity"_s << german << false << 0.0;
    }
    // Rows that are not valid must throw; their expected number is just a filler.
    void iniTextToFloat()
    {
        QFETCH(QString, text);
        QFETCH(QLocale, locale);
        QFETCH(bool, valid);
        QFETCH(double, expected);
        if (valid)
            QCOMPARE(IniTextToFloat(text, locale), expected);
        else
            QVERIFY_THROWS_EXCEPTION(OrventoError, IniTextToFloat(text, locale));
    }

    void settingsFileCannotBeWritten_data()
    {
        QTest::addColumn<int>("failure");
        // Root writes into read-only folders, so the test makes the write
        // fail in ways that hold for every user.
        QTest::newRow("a folder has the file's name") << int(WriteFailure::FolderInPlace);
        QTest::newRow("the program folder is missing") << int(WriteFailure::FolderMissing);
        QTest::newRow("the program folder is a regular file") << int(WriteFailure::FolderIsAFile);
    }
    // init() chose the program folder as the place, so the program cannot step aside to the user's
    // folder and has to report the failure.
    void settingsFileCannotBeWritten()
    {
        QFETCH(int, failure);
        switch (WriteFailure(failure)) {
        case WriteFailure::FolderInPlace:
            // Makes a folder with the very name the settings file should have.
            QVERIFY(QDir().mkpath(settingsFile()));
            break;
        case WriteFailure::FolderMissing:
            SetProgramDirectory(m_dir->filePath(u"missing"_s));
            break;
        case WriteFailure::FolderIsAFile: {
            QFile file(m_dir->filePath(u"program"_s));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The program folder is now a regular file, which opening it for writing has made.
            SetProgramDirectory(file.fileName());
            break;
        }
        }
        try {
            LoadSettings();
            QFAIL("no error");
        } catch (const OrventoError &error) {
            // settingsFile() is asked after the folder was changed, so it is the path that the
            // load has just tried.
            QVERIFY2(error.message().contains(u'"' + settingsFile() + u'"'), qPrintable(error.message()));
        }
        QVERIFY(!QFileInfo(settingsFile()).isFile());
    }

    void settingsPathHoldsNoRegularFile_data()
    {
        QTest::addColumn<int>("kind");
        // The word that the message must use for what it found. For a link that is the kind of its
        // target, a named pipe, and not the link.
        QTest::addColumn<QString>("named");
        QTest::newRow("named pipe") << int(NonRegularFile::NamedPipe) << u"named pipe"_s;
        QTest::newRow("link to a named pipe") << int(NonRegularFile::LinkToNamedPipe) << u"named pipe"_s;
        QTest::newRow("socket") << int(NonRegularFile::Socket) << u"socket"_s;
        QTest::newRow("folder") << int(NonRegularFile::Folder) << u"folder"_s;
        QTest::newRow("device") << int(NonRegularFile::Device) << u"device"_s;
    }
    // What lies under the name is not a missing file: loading must throw and not treat it as a
    // first start. It may not wait on a pipe, change a field or replace what is there.
    void settingsPathHoldsNoRegularFile()
    {
        QFETCH(int, kind);
        QFETCH(QString, named);
        QString pipe;
        // A device needs a right that the process may lack, which skips the row. Each other
        // failure to set up fails the test, and errno is checked before another call can change
        // it.
        if (!MakeNonRegularFile(NonRegularFile(kind), settingsFile(), &pipe)) {
            QVERIFY2(NonRegularFile(kind) == NonRegularFile::Device && errno == EPERM, strerror(errno));
            QSKIP("This process may not make a device node.");
        }
        const mode_t type = FileTypeAt(settingsFile());
        // Empty when there is no link, and then the comparison at the end is between two empty
        // texts.
        const QString linkTarget = QFile::symLinkTarget(settingsFile());
        const QStringList entries
            = QDir(m_dir->path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // Stands for settings from before; it must still be there after the failed load.
        GlobalVars.Priority = 3;
        // Whether `call` opened the named pipe for reading, if there is one.
        const auto watched = [&pipe](auto call) {
            if (!pipe.isEmpty())
                return OpensFifoForReading(pipe, call);
            call();
            return false;
        };

        QString message;
        bool loaded = false;
        // The exception is caught inside the call, so it does not pass through the code that
        // watches the pipe. Message and result leave through the variables above.
        QVERIFY2(!watched([&] {
            try {
                LoadSettings();
                loaded = true;
            } catch (const OrventoError &error) {
                message = error.message();
            }
        }),
            "the named pipe was opened for reading");
        QVERIFY(!loaded);
        QVERIFY2(message.contains(u'"' + settingsFile() + u'"'), qPrintable(message));
        QVERIFY2(message.contains(named), qPrintable(message));
        QCOMPARE(GlobalVars.Priority, quint8(3));

        // The window keeps its placement, as with a file without [Form].
        TWindowPlacement placement;
        // Unlike loading, reading the placement throws nothing here and gives back the geometry
        // passed in.
        QVERIFY2(!watched([&] {
            placement = ReadWindowPlacement(u"Form"_s, QRect(10, 20, 688, 460), QSize(1024, 768));
        }),
            "the named pipe was opened for reading");
        QCOMPARE(placement.geometry, QRect(10, 20, 688, 460));

        // What the user put there stays, and nothing is left beside it.
        QCOMPARE(FileTypeAt(settingsFile()), type);
        QCOMPARE(QFile::symLinkTarget(settingsFile()), linkTarget);
        if (!pipe.isEmpty())
            QCOMPARE(FileTypeAt(pipe), mode_t(S_IFIFO));
        QCOMPARE(QDir(m_dir->path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            entries);
    }

    // A link to a regular file counts as a file: it is read, and the link stays a link.
    void linkToASettingsFileIsRead()
    {
        const QString real = m_dir->filePath(u"elsewhere.ini"_s);
        WriteIniString(real, u"System"_s, u"Priority"_s, u"2"_s);
        QVERIFY(QFile::link(real, settingsFile()));
        QVERIFY(LoadSettings());
        QCOMPARE(GlobalVars.Priority, quint8(2));
        QCOMPARE(FileTypeAt(settingsFile()), mode_t(S_IFLNK));
    }

    void outputFolder_data()
    {
        QTest::addColumn<bool>("useInputDir");
        QTest::addColumn<QString>("outDir");
        QTest::addColumn<bool>("expectOutDir");
        // The slash is part of the expected result, because the folder is compared as text exactly
        // as it was set.
        const QString existing = QDir::tempPath() + u'/';
        QTest::newRow("existing folder") << false << existing << true;
        QTest::newRow("use input folder") << true << existing << false;
        QTest::newRow("missing folder") << false << u"/no/such/folder/"_s << false;
        QTest::newRow("blanks") << false << u"   "_s << false;
        QTest::newRow("empty") << false << QString() << false;
    }
    // The chosen folder is used only if UseInputDir is off and the folder exists. In the other
    // cases the input's folder comes back as it was passed, without a check that it exists.
    void outputFolder()
    {
        QFETCH(bool, useInputDir);
        QFETCH(QString, outDir);
        QFETCH(bool, expectOutDir);
        MP3Settings.UseInputDir = useInputDir;
        MP3Settings.OutDir = outDir;
        const QString input = u"/videos/"_s;
        QCOMPARE(OutputFolderFor(input), expectOutDir ? outDir : input);
    }

    void fitWindowPlacement_data()
    {
        // The file may hold any 32-bit values, so they stay apart until fitted.
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("expected");
        const QSize none(0, 0);
        const QSize designed(688, 460);
        QTest::newRow("fits") << 10 << 20 << 688 << 460 << designed << QRect(10, 20, 688, 460);
        // The width is cut to the screen's 1024. At x = 100 it would then reach 1124, so the
        // window moves to 0.
        QTest::newRow("too wide") << 100 << 0 << 5000 << 460 << designed << QRect(0, 0, 1024, 460);
        QTest::newRow("too high") << 0 << 100 << 600 << 900 << none << QRect(0, 0, 600, 768);
        // The window is moved and not shrunk: 1024 - 688 = 336 and 768 - 460 = 308.
        QTest::newRow("off the right") << 900 << 700 << 688 << 460 << designed << QRect(336, 308, 688, 460);
        QTest::newRow("negative position") << -50 << -10 << 688 << 460 << designed << QRect(0, 0, 688, 460);
        // Adding the size to this position would overflow an int. The limit comes from the screen
        // instead: 1024 - 10 = 1014 and 768 - 10 = 758.
        QTest::newRow("largest position")
            << 2147483647 << 2147483647 << 10 << 10 << none << QRect(1014, 758, 10, 10);
        // Without a minimum, negative sizes end at 0.
        QTest::newRow("lowest size") << 0 << 0 << (-2147483647 - 1) << -5 << none << QRect(0, 0, 0, 0);
        QTest::newRow("below the design") << 10 << 20 << 0 << -5 << designed << QRect(10, 20, 688, 460);
        // The minimum has to come before the move. A window of 1 x 1 could stay at 900, 700, but
        // one raised to 688 x 460 has to go to 336, 308.
        QTest::newRow("below the design, moved onto the screen")
            << 900 << 700 << 1 << 1 << designed << QRect(336, 308, 688, 460);
        QTest::newRow("lowest size, designed")
            << 2147483647 << 0 << (-2147483647 - 1) << -5 << designed << QRect(336, 0, 688, 460);
        // When the two conflict, the screen wins over the minimum, so the window still fits.
        QTest::newRow("design larger than the screen")
            << 10 << 20 << 0 << 0 << QSize(1200, 900) << QRect(0, 0, 1024, 768);
        // A default QSize is -1 x -1, which sets no minimum.
        QTest::newRow("no design") << 10 << 20 << 5 << 5 << QSize() << QRect(10, 20, 5, 5);
    }
    // The flag for a maximized window must pass through whatever happens to the geometry.
    void fitWindowPlacement()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QSize, minimum);
        QFETCH(QRect, expected);
        const TWindowPlacement fitted
            = FitWindowPlacement(x, y, width, height, true, QSize(1024, 768), minimum);
        QCOMPARE(fitted.geometry, expected);
        QVERIFY(fitted.maximized);
    }

    void noScreenKeepsThePlacement_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("no screen size") << QSize();
        QTest::newRow("screen without area") << QSize(0, 0);
    }
    // With no area to fit into, the position stays, even at -10, and no size is cut. The minimum
    // still holds: -1 and -2 become 0 with no minimum, and a width of 0 becomes 688 with one.
    void noScreenKeepsThePlacement()
    {
        QFETCH(QSize, screen);
        const TWindowPlacement kept = FitWindowPlacement(900, -10, 700, 500, false, screen, QSize(688, 460));
        QCOMPARE(kept.geometry, QRect(900, -10, 700, 500));
        QVERIFY(!kept.maximized);
        QCOMPARE(FitWindowPlacement(5, 6, -1, -2, true, screen, QSize(0, 0)).geometry, QRect(5, 6, 0, 0));
        QCOMPARE(
            FitWindowPlacement(5, 6, 0, 500, true, screen, QSize(688, 460)).geometry, QRect(5, 6, 688, 500));

        const QString file = m_dir->filePath(u"placement.ini"_s);
        WriteIniString(file, u"Form"_s, u"width"_s, u"5000"_s);
        const TWindowPlacement read = ReadWindowPlacement(u"Form"_s, QRect(300, 40, 688, 460), screen, file);
        // Height and position are not in the file and come from the geometry passed in, while the
        // width of 5000 stays.
        QCOMPARE(read.geometry, QRect(300, 40, 5000, 460));
    }

    void savedSizeBelowTheDesignIsNotApplied_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QRect>("expected");
        // The window is designed at 688 x 460 and stands at 300, 40 on a
        // screen of 1024 x 768.
        const QRect designed(300, 40, 688, 460);
        QTest::newRow("zero") << u"0"_s << u"0"_s << designed;
        QTest::newRow("negative") << u"-5"_s << u"-1"_s << designed;
        QTest::newRow("one") << u"1"_s << u"1"_s << designed;
        QTest::newRow("one below the design") << u"687"_s << u"459"_s << designed;
        QTest::newRow("the design") << u"688"_s << u"460"_s << designed;
        QTest::newRow("larger than the design") << u"700"_s << u"500"_s << QRect(300, 40, 700, 500);
        QTest::newRow("only the width too small") << u"0"_s << u"600"_s << QRect(300, 40, 688, 600);
        // The height goes up to 460. The width of 900 fits the screen but not at x = 300, so the
        // window moves to 1024 - 900 = 124.
        QTest::newRow("only the height too small") << u"900"_s << u"-460"_s << QRect(124, 40, 900, 460);
        QTest::newRow("wider than the screen") << u"5000"_s << u"460"_s << QRect(0, 40, 1024, 460);
        // The height is cut to 768, which forces y to 0. The width still fits at its place, 300 +
        // 688 = 988, so x stays.
        QTest::newRow("higher than the screen") << u"688"_s << u"5000"_s << QRect(300, 0, 688, 768);
        QTest::newRow("huge") << u"2147483647"_s << u"2147483647"_s << QRect(0, 0, 1024, 768);
        QTest::newRow("lowest") << u"-2147483648"_s << u"-2147483648"_s << designed;
        QTest::newRow("hexadecimal zero") << u"0x0"_s << u"0X0"_s << designed;
        // Numbers that do not fit 32 bits are no numbers to the reader, so the size passed in is
        // used, as for the words in the next row.
        QTest::newRow("beyond 32 bits") << u"99999999999"_s << u"-99999999999"_s << designed;
        QTest::newRow("not a number") << u"wide"_s << u"tall"_s << designed;
        QTest::newRow("empty") << QString() << QString() << designed;
    }
    // The geometry passed in serves twice: it fills in for keys that are missing or bad, and its
    // size is the least that a saved size may give.
    void savedSizeBelowTheDesignIsNotApplied()
    {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QRect, expected);
        const QString file = m_dir->filePath(u"placement.ini"_s);
        WriteIniString(file, u"Form"_s, u"width"_s, width);
        WriteIniString(file, u"Form"_s, u"height"_s, height);
        const TWindowPlacement placement
            = ReadWindowPlacement(u"Form"_s, QRect(300, 40, 688, 460), QSize(1024, 768), file);
        QCOMPARE(placement.geometry, expected);
    }

    void readWindowPlacement()
    {
        const QString file = m_dir->filePath(u"placement.ini"_s);
        // Height, x and y are left out on purpose of the file, to be filled from the geometry
        // passed in. The width of 5000 becomes 1024 and moves x from 300 to 0, while y stays 40.
        WriteIniString(file, u"Form"_s, u"width"_s, u"5000"_s);
        WriteIniString(file, u"Form"_s, u"maximized"_s, u"1"_s);
        const TWindowPlacement placement
            = ReadWindowPlacement(u"form"_s, QRect(300, 40, 688, 460), QSize(1024, 768), file);
        QCOMPARE(placement.geometry, QRect(0, 40, 1024, 460));
        QVERIFY(placement.maximized);

        // A blank name reads the settings file.
        WriteIniString(settingsFile(), u"Form"_s, u"x"_s, u"7"_s);
        const TWindowPlacement fromSettings
            = ReadWindowPlacement(u"Form"_s, QRect(300, 40, 688, 460), QSize(1024, 768), u"  "_s);
        // Just x is in the settings file, so 7 replaces 300 and the rest is as passed in. The 5000
        // of the other file must not show up.
        QCOMPARE(fromSettings.geometry, QRect(7, 40, 688, 460));
        QVERIFY(!fromSettings.maximized);
    }
};

// Makes a main() without a GUI; the placement code works on plain rectangles and sizes, so no
// screen is needed.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
