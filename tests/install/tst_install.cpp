#include "base/programdir.h"
#include "core/profiles/convertprofiles.h"
#include "core/profiles/encodercommandline.h"
#include "settings/globals.h"
#include "settings/settings.h"
#include "support/mediaclips.h"
#include "support/signalhandlers.h"

#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
const QString BuildDir = QStringLiteral(ORVENTO_BINARY_DIR);
const QString SourceDir = QStringLiteral(ORVENTO_SOURCE_DIR);
const QString InstallDir = QStringLiteral(ORVENTO_INSTALL_DIR);
const QString BinDir = QStringLiteral(ORVENTO_INSTALL_BINDIR);
const QString DataDir = QStringLiteral(ORVENTO_INSTALL_DATADIR);

// The user the installed program runs as when the test runs as root: root writes
// through any permission bit, so only another user meets a read-only
// program folder.
constexpr uid_t OtherUser = 65534;

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll()
                                          : QByteArray("<unreadable: ") + path.toUtf8() + '>';
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QSet<QString> entriesOf(const QString &folder)
{
    const QStringList names
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(names.cbegin(), names.cend());
}

bool runningAsRoot()
{
    return geteuid() == 0;
}

struct Run
{
    int exitCode = -1;
    QStringList out;
    QString err;
};

Run run(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
    const QString &workingDirectory = QString())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(50000)) {
        process.kill();
        process.waitForFinished();
        result.err = u"did not finish: "_s + process.errorString();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// cmake --install of the build under test, with `prefix` and, when given,
// DESTDIR. Empty on success, else what cmake said.
QString installBuild(const QString &prefix, const QString &destDir = QString())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DESTDIR"_s);
    if (!destDir.isEmpty())
        environment.insert(u"DESTDIR"_s, destDir);
    const Run result = run(QStringLiteral(ORVENTO_CMAKE_COMMAND),
        { u"--install"_s, BuildDir, u"--prefix"_s, prefix }, environment);
    if (result.exitCode == 0)
        return QString();
    return u"cmake --install failed (%1): %2 %3"_s.arg(result.exitCode)
        .arg(result.out.join(u'\n'), result.err);
}

// What a folder holds, entry by entry: a file's content, a link's target,
// a folder's mark.
QMap<QString, QByteArray> snapshotOf(const QString &folder)
{
    QMap<QString, QByteArray> snapshot;
    for (const QString &name : entriesOf(folder)) {
        const QFileInfo entry(folder + u'/' + name);
        if (entry.isSymLink())
            snapshot.insert(name, "link to " + entry.symLinkTarget().toUtf8());
        else if (entry.isDir())
            snapshot.insert(name, "folder");
        else
            snapshot.insert(name, contentOf(entry.filePath()));
    }
    return snapshot;
}

// The entries of the user's data folder that are files of the program
// folder or its settings, and were not there before: a copy of the program.
QStringList copiedProgramFiles(
    const QStringList &dataFolder, const QStringList &before, const QStringList &programFolder)
{
    QStringList copied;
    for (const QString &name : dataFolder) {
        if (!before.contains(name) && (programFolder.contains(name) || name == u"orvento.ini"_s))
            copied.append(name);
    }
    return copied;
}

// The arguments the process was started with, its own name first.
QStringList commandLineOf(qint64 pid)
{
    QByteArray content = contentOf(u"/proc/%1/cmdline"_s.arg(pid));
    if (content.endsWith('\0'))
        content.chop(1);
    QStringList arguments;
    for (const QByteArray &argument : content.split('\0'))
        arguments.append(QString::fromLocal8Bit(argument));
    return arguments;
}

// An install in a temporary prefix, in folders whose names hold blanks,
// quotes and shell syntax, used by someone who cannot write it: as root the
// programs run as another user, who owns the home folder; otherwise the
// program folder loses its write permission while they run. The user's
// folders are all inside the home folder.
class UserInstall
{
public:
    UserInstall()
        : m_root(QDir::tempPath() + u"/orvento it's \"$(touch pwned)\" `touch pwned` -XXXXXX"_s)
    {
        if (!m_root.isValid()) {
            m_error = u"no temporary folder"_s;
            return;
        }
        m_prefix = m_root.path() + u"/prefix $HOME"_s;
        m_home = m_root.path() + u"/home 'q' $(x)"_s;
        m_work = m_root.path() + u"/work"_s;
        m_error = installBuild(m_prefix);
        if (!m_error.isEmpty())
            return;
        QDir().mkpath(m_home);
        QDir().mkpath(m_work);
        // The other user must reach the install and write the work folder.
        ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
        ::chmod(QFile::encodeName(m_work).constData(), 0777);
        if (!giveToUser(m_home))
            m_error = u"cannot give the home folder to another user"_s;
    }
    ~UserInstall() { setProgramFolderWritable(true); }
    UserInstall(const UserInstall &) = delete;
    UserInstall &operator=(const UserInstall &) = delete;

    QString error() const { return m_error; }
    QString programFolder() const { return m_prefix + u'/' + InstallDir; }
    QString command() const { return m_prefix + u'/' + BinDir + u"/orvento"_s; }
    QString home() const { return m_home; }
    QString work() const { return m_work; }

    // Makes `path` the user's, as the user's own programs would have made it.
    static bool giveToUser(const QString &path)
    {
        return !runningAsRoot() || ::lchown(QFile::encodeName(path).constData(), OtherUser, OtherUser) == 0;
    }

    // The environment of a desktop session of the user: a clean one, with
    // `extra` (XDG_CONFIG_HOME, XDG_DATA_HOME...) added. The sanitizers'
    // options go on, so that a sanitized build reports as under ctest.
    QProcessEnvironment environment(const QMap<QString, QString> &extra) const
    {
        QProcessEnvironment environment;
        environment.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
        environment.insert(u"HOME"_s, m_home);
        environment.insert(u"XDG_CACHE_HOME"_s, m_home + u"/.cache"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        for (const QString &name :
            { u"QT_QPA_FONTDIR"_s, u"ASAN_OPTIONS"_s, u"LSAN_OPTIONS"_s, u"UBSAN_OPTIONS"_s }) {
            if (own.contains(name))
                environment.insert(name, own.value(name));
        }
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            environment.insert(it.key(), it.value());
        return environment;
    }

    // Starts `program` as the user, in the work folder; the program folder
    // stays closed to the user until closeProgramFolder(false).
    void start(QProcess &process, const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment)
    {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_work);
        if (runningAsRoot()) {
            process.start(QStandardPaths::findExecutable(u"setpriv"_s),
                QStringList { u"--reuid=%1"_s.arg(OtherUser), u"--regid=%1"_s.arg(OtherUser),
                    u"--clear-groups"_s, u"--"_s, program }
                    + arguments);
        } else {
            setProgramFolderWritable(false);
            process.start(program, arguments);
        }
    }

    void setProgramFolderWritable(bool writable)
    {
        if (!m_prefix.isEmpty())
            ::chmod(QFile::encodeName(programFolder()).constData(), writable ? 0755 : 0555);
    }

private:
    QTemporaryDir m_root;
    QString m_prefix;
    QString m_home;
    QString m_work;
    QString m_error;
};

// The settings file as the program writes it at the first start:
// "Section/Key" and the value, in the file's order.
QList<std::pair<QString, QString>> writtenSettings(const QString &programDirectory)
{
    SetProgramDirectory(programDirectory);
    SetDefaultSettings();
    SaveSettings();
    QFile file(SettingsFileName());
    QList<std::pair<QString, QString>> keys;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    QString section;
    while (!file.atEnd()) {
        const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2);
        } else if (const qsizetype equals = line.indexOf(u'='); equals > 0) {
            keys.append({ section + u'/' + line.left(equals), line.mid(equals + 1) });
        }
    }
    SetProgramDirectory(QString());
    return keys;
}

// The rows of the help page's settings tables (<table class="keys"
// data-section="...">): "Section/Key" and the text of the Default cell.
QList<std::pair<QString, QString>> documentedSettings(const QByteArray &page)
{
    QList<std::pair<QString, QString>> rows;
    QXmlStreamReader reader(page);
    QString section;
    QStringList cells;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (reader.name() == u"table"_s && reader.attributes().value(u"class"_s) == u"keys"_s)
                section = reader.attributes().value(u"data-section"_s).toString();
            else if (reader.name() == u"tr"_s)
                cells.clear();
            else if (reader.name() == u"td"_s)
                cells.append(reader.readElementText(QXmlStreamReader::IncludeChildElements).simplified());
        } else if (reader.isEndElement()) {
            if (reader.name() == u"tr"_s && !section.isEmpty() && cells.size() >= 2)
                rows.append({ section + u'/' + cells.at(0), cells.at(1) });
            else if (reader.name() == u"table"_s)
                section.clear();
        }
    }
    return rows;
}

QString helpPagePath()
{
    return SourceDir + u"/data/Orvento.html"_s;
}
} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private:
    // The staged install of the layout tests: DESTDIR, and the prefix that
    // the installed command must lead to.
    std::unique_ptr<QTemporaryDir> m_stage;
    const QString m_prefix = u"/opt/orvento-test"_s;

    QString staged(const QString &path) const { return m_stage->path() + m_prefix + u'/' + path; }

private Q_SLOTS:
    void initTestCase()
    {
        if (QDir::isAbsolutePath(InstallDir))
            QSKIP("ORVENTO_INSTALL_DIR is absolute: an install would leave the temporary prefix");
        QVERIFY2(QFileInfo(QStringLiteral(ORVENTO_PROGRAM_DIR "/orvento")).isExecutable(),
            "the orvento target must be built before the install can be tested");
        m_stage = std::make_unique<QTemporaryDir>();
        QVERIFY(m_stage->isValid());
        const QString error = installBuild(m_prefix, m_stage->path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void programFolderHoldsItsFilesAndNothingElse()
    {
        const QString folder = staged(InstallDir);
        // Not the build folder's orvento.ini or Log.txt, should the program
        // have been run there.
        QCOMPARE(entriesOf(folder),
            QSet<QString>({ u"orvento"_s, u"orvento-mediainfo"_s, u"orvento-amrnb"_s, u"Ffmpeg"_s,
                u"ConvertProfiles.xml"_s, u"orvento.dat"_s, u"Orvento.html"_s }));

        const QFileInfo program(folder + u"/orvento"_s);
        QVERIFY(program.isFile() && program.isExecutable());
        QCOMPARE(contentOf(program.filePath()).left(4),
            QByteArray("\x7f"
                       "ELF"));

        const QFileInfo encoder(folder + u"/Ffmpeg"_s);
        QVERIFY(encoder.isSymLink());
        QCOMPARE(encoder.canonicalFilePath(), QFileInfo(QStringLiteral(ORVENTO_FFMPEG)).canonicalFilePath());

        QVERIFY(QFileInfo(folder + u"/orvento.dat"_s).isFile());
        QCOMPARE(contentOf(folder + u"/ConvertProfiles.xml"_s),
            contentOf(SourceDir + u"/data/ConvertProfiles.xml"_s));
        QCOMPARE(contentOf(folder + u"/Orvento.html"_s), contentOf(helpPagePath()));
        // The build folder is a program folder too.
        QCOMPARE(contentOf(QStringLiteral(ORVENTO_PROGRAM_DIR "/Orvento.html")), contentOf(helpPagePath()));
    }

    // bin/orvento is a link to the program folder's executable, relative,
    // so that it names the install's own folder wherever the install is
    // staged or moved.
    void commandIsALinkToTheProgram()
    {
        const QString command = staged(BinDir + u"/orvento"_s);
        const QFileInfo link(command);
        QVERIFY(link.isSymLink());
        const QString target = QFile::symLinkTarget(command);
        QVERIFY(!target.isEmpty());
        char buffer[4096] = {};
        const ssize_t length = ::readlink(QFile::encodeName(command).constData(), buffer, sizeof buffer - 1);
        QVERIFY(length > 0);
        const QString raw = QFile::decodeName(QByteArray(buffer, length));
        QVERIFY2(QDir::isRelativePath(raw), qPrintable(raw));
        QVERIFY(!raw.contains(m_stage->path()));
        QCOMPARE(QDir::cleanPath(m_prefix + u'/' + BinDir + u'/' + raw),
            m_prefix + u'/' + InstallDir + u"/orvento"_s);
        QCOMPARE(link.canonicalFilePath(), QFileInfo(staged(InstallDir + u"/orvento"_s)).canonicalFilePath());
        QVERIFY(link.isExecutable());
    }

    // Installing again over an install of an earlier version, whose
    // bin/orvento was a script, leaves the link.
    void installReplacesAnEarlierCommand()
    {
        QTemporaryDir stage;
        QVERIFY(stage.isValid());
        const QString bin = stage.path() + m_prefix + u'/' + BinDir;
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(writeFile(bin + u"/orvento"_s, "#!/bin/sh\nexec an old copy\n"));
        const QString error = installBuild(m_prefix, stage.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(QFileInfo(bin + u"/orvento"_s).isSymLink());
        QCOMPARE(QFileInfo(bin + u"/orvento"_s).canonicalFilePath(),
            QFileInfo(stage.path() + m_prefix + u'/' + InstallDir + u"/orvento"_s).canonicalFilePath());
    }

    void desktopEntryStartsTheCommandWithTheIcon()
    {
        const QString entry = staged(DataDir + u"/applications/orvento.desktop"_s);
        QCOMPARE(contentOf(entry), contentOf(SourceDir + u"/data/orvento.desktop"_s));
        QHash<QString, QString> keys;
        for (const QByteArray &line : contentOf(entry).split('\n')) {
            if (const qsizetype equals = line.indexOf('='); equals > 0)
                keys.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        }
        QCOMPARE(keys.value(u"Type"_s), u"Application"_s);
        // The menu starts the installed command by its name (the field
        // codes after it aside), and finds the icon by the name the icons
        // are installed under.
        QCOMPARE(
            keys.value(u"Exec"_s).section(u' ', 0, 0), QFileInfo(staged(BinDir + u"/orvento"_s)).fileName());
        QCOMPARE(keys.value(u"Icon"_s),
            QFileInfo(staged(DataDir + u"/icons/hicolor/48x48/apps/orvento.png"_s)).completeBaseName());
        QCOMPARE(keys.value(u"Terminal"_s), u"false"_s);
    }

    void desktopEntryValidates()
    {
        const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed (package desktop-file-utils)");
        const Run result = run(validator, { staged(DataDir + u"/applications/orvento.desktop"_s) });
        // Warnings and hints count too: the entry should be clean.
        QVERIFY2(result.exitCode == 0 && result.out.isEmpty() && result.err.isEmpty(),
            qPrintable(result.out.join(u'\n') + result.err));
    }

    void icons_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        QTest::newRow("48") << u"48x48/apps/orvento.png"_s << 48;
        QTest::newRow("256") << u"256x256/apps/orvento.png"_s << 256;
    }
    void icons()
    {
        QFETCH(QString, path);
        QFETCH(int, size);
        const QImage icon(staged(DataDir + u"/icons/hicolor/"_s + path));
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.size(), QSize(size, size));
        // Drawn on a transparent ground, so that it sits on any theme.
        QVERIFY(icon.hasAlphaChannel());
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(icon.pixel(size - 1, size - 1)), 0);
    }
    void scalableIcon()
    {
        const QString path = staged(DataDir + u"/icons/hicolor/scalable/apps/orvento.svg"_s);
        QCOMPARE(contentOf(path), contentOf(SourceDir + u"/data/icons/orvento.svg"_s));
        QXmlStreamReader reader(contentOf(path));
        QVERIFY(reader.readNextStartElement());
        QCOMPARE(reader.name().toString(), u"svg"_s);
        while (!reader.atEnd())
            reader.readNext();
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    }

    void helpPageIsWellFormedAndSelfContained()
    {
        QXmlStreamReader reader(contentOf(helpPagePath()));
        QSet<QString> ids;
        QStringList links;
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement()) {
                static const QSet<QString> external { u"script"_s, u"link"_s, u"img"_s, u"iframe"_s,
                    u"object"_s, u"embed"_s, u"audio"_s, u"video"_s, u"source"_s, u"base"_s };
                QVERIFY2(!external.contains(reader.name().toString()), qPrintable(reader.name().toString()));
                QVERIFY2(!reader.attributes().hasAttribute(u"src"_s), qPrintable(reader.name().toString()));
                if (reader.attributes().hasAttribute(u"id"_s))
                    ids.insert(reader.attributes().value(u"id"_s).toString());
                if (reader.attributes().hasAttribute(u"href"_s))
                    links.append(reader.attributes().value(u"href"_s).toString());
                if (reader.name() == u"style"_s) {
                    const QString css = reader.readElementText();
                    QVERIFY(!css.contains(u"url("_s) && !css.contains(u"@import"_s));
                }
            }
        }
        QVERIFY2(!reader.hasError(),
            qPrintable(u"line %1: %2"_s.arg(reader.lineNumber()).arg(reader.errorString())));
        QVERIFY(!links.isEmpty());
        for (const QString &link : std::as_const(links)) {
            QVERIFY2(link.startsWith(u'#'), qPrintable(link));
            QVERIFY2(ids.contains(link.mid(1)), qPrintable(u"no target for "_s + link));
        }
    }

    void helpPageDocumentsEverySettingWithItsDefault()
    {
        QTemporaryDir programFolder;
        QVERIFY(programFolder.isValid());
        const QList<std::pair<QString, QString>> written = writtenSettings(programFolder.path() + u'/');
        QVERIFY(written.size() > 30);
        const QList<std::pair<QString, QString>> documented = documentedSettings(contentOf(helpPagePath()));

        // Every key of the file, by section in the file's order, then the
        // window placement keys that the program reads but never writes.
        QStringList expectedKeys;
        for (const auto &[key, value] : written)
            expectedKeys.append(key);
        for (const char *key : { "x", "y", "width", "height", "maximized" })
            expectedKeys.append(u"Form/"_s + QLatin1StringView(key));
        QStringList documentedKeys;
        for (const auto &[key, text] : documented)
            documentedKeys.append(key);
        QCOMPARE(documentedKeys, expectedKeys);

        const QString folder = programFolder.path() + u'/';
        for (qsizetype i = 0; i < written.size(); ++i) {
            const auto &[key, value] = written.at(i);
            QString expected = value;
            if (value.isEmpty())
                expected = u"empty"_s;
            else if (value.startsWith(folder))
                expected = value.mid(folder.size()) + u" in the program folder"_s;
            QVERIFY2(documented.at(i).second == expected,
                qPrintable(u"%1: documented \"%2\", the program writes \"%3\""_s.arg(
                    key, documented.at(i).second, value)));
        }
    }

    void helpPageListsEveryProfile()
    {
        const QString page = QString::fromUtf8(contentOf(helpPagePath())).simplified();
        const TXMLProfilesDefType catalogue = LoadProfilesDef(SourceDir + u"/data/ConvertProfiles.xml"_s);
        int profiles = 0;
        for (int k = 0; k < catalogue.Count(); ++k) {
            const TXMLKindsType kind = catalogue.Kinds(k);
            if (kind.KindName() != u"3GP"_s)
                continue;
            for (int p = 0; p < kind.Count(); ++p, ++profiles) {
                const QString name = kind.Profile(p).Name().toHtmlEscaped();
                QVERIFY2(page.contains(u"<td>"_s + name + u"</td>"_s), qPrintable(name));
            }
        }
        QVERIFY(profiles > 0);
    }

    // The installed command, run by a user who cannot write the install:
    // the program starts with the arguments as given, keeps its settings in
    // the user's configuration folder (taking over those of the copy that
    // earlier versions kept in the data folder), copies nothing, and leaves
    // the install as it was.
    void commandStartsTheProgramForAUserWhoCannotWriteIt_data()
    {
        QTest::addColumn<bool>("xdgFolders"); // XDG_CONFIG_HOME and XDG_DATA_HOME set
        QTest::addColumn<bool>("oldCopy"); // an earlier version's copy in the data folder
        QTest::newRow("new user") << true << false;
        QTest::newRow("user of an earlier version") << true << true;
        QTest::newRow("folders under the home folder") << false << true;
    }
    void commandStartsTheProgramForAUserWhoCannotWriteIt()
    {
        QFETCH(bool, xdgFolders);
        QFETCH(bool, oldCopy);
        if (runningAsRoot() && QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
            QSKIP("running as root, and setpriv is missing to run the program as another user");
        UserInstall install;
        QVERIFY2(install.error().isEmpty(), qPrintable(install.error()));
        const QString configHome = install.home() + (xdgFolders ? u"/my config"_s : u"/.config"_s);
        const QString dataHome = install.home() + (xdgFolders ? u"/my data"_s : u"/.local/share"_s);
        QMap<QString, QString> extra;
        if (xdgFolders)
            extra = { { u"XDG_CONFIG_HOME"_s, configHome }, { u"XDG_DATA_HOME"_s, dataHome } };
        const QByteArray oldSettings = "[System]\r\nPriority=2\r\nFont=DejaVu Sans\r\n";
        if (oldCopy) {
            const QString copy = dataHome + u"/orvento"_s;
            for (const QString &folder : { dataHome, copy }) {
                QVERIFY(QDir().mkpath(folder));
                QVERIFY(UserInstall::giveToUser(folder));
            }
            QVERIFY(writeFile(copy + u"/orvento.ini"_s, oldSettings));
            QVERIFY(writeFile(copy + u"/Log.txt"_s, "/v/a.wmv Encode failed\r\n"));
            QVERIFY(QFile::copy(install.programFolder() + u"/orvento"_s, copy + u"/orvento"_s));
            for (const char *name : { "orvento.ini", "Log.txt", "orvento" })
                QVERIFY(UserInstall::giveToUser(copy + u'/' + QLatin1StringView(name)));
        }
        const QMap<QString, QByteArray> installed = snapshotOf(install.programFolder());
        const QMap<QString, QByteArray> dataBefore = snapshotOf(dataHome + u"/orvento"_s);

        // A video to open, under a name that no shell may see.
        const QString video = install.work() + u"/a clip $(touch pwned) it's.avi"_s;
        QString error;
        QVERIFY2(MediaClips::make(video, MediaClips::Kind::Avi, 1, &error), qPrintable(error));
        QProcess program;
        const QStringList arguments { video };
        install.start(program, install.command(), arguments, install.environment(extra));
        QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
        // Up once it answers SIGTERM (which it does from its window's start).
        const qint64 pid = program.processId();
        QTRY_VERIFY2_WITH_TIMEOUT(CatchesSignal(pid, SIGTERM) || program.state() == QProcess::NotRunning,
            "the program did not start", 60000);
        QVERIFY2(program.state() == QProcess::Running,
            qPrintable(QString::fromLocal8Bit(program.readAllStandardError())));
        QCOMPARE(commandLineOf(pid), QStringList { install.command() } + arguments);
        program.terminate();
        QVERIFY(program.waitForFinished(30000));
        install.setProgramFolderWritable(true);
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(err));
        QVERIFY2(program.exitCode() == 128 + SIGTERM, qPrintable(err));

        const QString settings = configHome + u"/orvento/orvento.ini"_s;
        QVERIFY2(QFileInfo(settings).isFile(), qPrintable(settings));
        QCOMPARE(QFileInfo(settings).ownerId(), runningAsRoot() ? OtherUser : ::getuid());
        if (oldCopy) {
            QCOMPARE(contentOf(settings), oldSettings);
        } else {
            QVERIFY(contentOf(settings).startsWith("[System]"));
            const QByteArray encoder = "Encoder=" + (install.programFolder() + u"/Ffmpeg"_s).toUtf8();
            QVERIFY(contentOf(settings).contains(encoder));
        }
        QVERIFY(entriesOf(configHome + u"/orvento"_s).contains(u"orvento.ini"_s));
        // Nothing was copied or changed: what the data folder held stays,
        // none of the program's files came, the install is as it was.
        const QMap<QString, QByteArray> dataAfter = snapshotOf(dataHome + u"/orvento"_s);
        for (auto it = dataBefore.cbegin(); it != dataBefore.cend(); ++it)
            QCOMPARE(dataAfter.value(it.key()), it.value());
        QVERIFY2(copiedProgramFiles(dataAfter.keys(), dataBefore.keys(), installed.keys()).isEmpty(),
            qPrintable(
                copiedProgramFiles(dataAfter.keys(), dataBefore.keys(), installed.keys()).join(u", "_s)));
        QCOMPARE(snapshotOf(install.programFolder()), installed);
        QVERIFY(!QFileInfo::exists(install.work() + u"/pwned"_s));
    }

    // A batch converts for that user with the installed folder's encoder
    // link, catalogue and MediaInfo helper: the output beside the input, the
    // settings in the configuration folder, nothing in the data folder but a
    // log, which this batch has no reason to write.
    void installedProgramConvertsABatchForAUserWhoCannotWriteIt()
    {
        if (runningAsRoot() && QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
            QSKIP("running as root, and setpriv is missing to run the program as another user");
        UserInstall install;
        QVERIFY2(install.error().isEmpty(), qPrintable(install.error()));
        const QString input = install.work() + u"/clip it's $(x).avi"_s;
        QString error;
        QVERIFY2(MediaClips::make(input, MediaClips::Kind::Avi, 1, &error), qPrintable(error));
        QVERIFY(QFile::setPermissions(
            input, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        const QString configHome = install.home() + u"/.config"_s;
        const QString dataHome = install.home() + u"/.local/share"_s;
        const QMap<QString, QByteArray> installed = snapshotOf(install.programFolder());

        QProcess batch;
        install.start(batch, QStringLiteral(ORVENTO_INSTALL_BATCH), { install.programFolder(), input },
            install.environment({}));
        const bool finished = batch.waitForFinished(170000);
        install.setProgramFolderWritable(true);
        if (!finished)
            batch.kill();
        QVERIFY2(finished, "the batch did not end");
        const QString err = QString::fromUtf8(batch.readAllStandardError());
        const QStringList out
            = QString::fromUtf8(batch.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(batch.exitStatus() == QProcess::NormalExit && batch.exitCode() == 0,
            qPrintable(out.join(u'\n') + u'\n' + err));
        QCOMPARE(out,
            QStringList({ configHome + u"/orvento/orvento.ini"_s, dataHome + u"/orvento/Log.txt"_s,
                u"All work has been done!"_s }));

        QVERIFY(QFileInfo(OutputPathFor(input)).size() > 0);
        QCOMPARE(QFileInfo(OutputPathFor(input)).ownerId(), runningAsRoot() ? OtherUser : ::getuid());
        QVERIFY(QFileInfo(configHome + u"/orvento/orvento.ini"_s).isFile());
        const QStringList data = entriesOf(dataHome + u"/orvento"_s).values();
        QVERIFY2(copiedProgramFiles(data, {}, installed.keys()).isEmpty(), qPrintable(data.join(u", "_s)));
        QCOMPARE(snapshotOf(install.programFolder()), installed);
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
