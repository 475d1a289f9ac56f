#include "base/programdir.h"
#include "core/profiles/convertprofiles.h"
#include "settings/globals.h"
#include "settings/settings.h"

#include <memory>
#include <optional>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
const QString BuildDir = QStringLiteral(ORVENTO_BINARY_DIR);
const QString SourceDir = QStringLiteral(ORVENTO_SOURCE_DIR);
const QString InstallDir = QStringLiteral(ORVENTO_INSTALL_DIR);
const QString BinDir = QStringLiteral(ORVENTO_INSTALL_BINDIR);
const QString DataDir = QStringLiteral(ORVENTO_INSTALL_DATADIR);

// The user the launcher runs as when the test runs as root: root writes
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

// A stand-in for the program, for the launcher's tests: it prints the path
// it was started as, the number of its arguments and its version, and, as
// the program does, creates orvento.ini beside itself when it is missing
// (exit 3 when it cannot).
QByteArray standInProgram(int version)
{
    return "#!/bin/sh\n"
           "printf '%s\\n' \"$0\" \"$#\" "
        + QByteArray::number(version)
        + "\n"
          "folder=${0%/*}\n"
          "[ -e \"$folder/orvento.ini\" ] || printf '[System]\\n' > \"$folder/orvento.ini\" || exit 3\n";
}

// One install for the launcher's tests, in folders whose names hold blanks,
// quotes and shell syntax, with the stand-in in place of the program and a
// home folder that the launcher's user owns.
class LauncherInstall
{
public:
    LauncherInstall()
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
        // Another user must reach the install and own the home folder.
        ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
        ::chmod(QFile::encodeName(m_work).constData(), 0777);
        if (runningAsRoot() && ::chown(QFile::encodeName(m_home).constData(), OtherUser, OtherUser) != 0)
            m_error = u"cannot give the home folder to another user"_s;
        if (!setProgramVersion(1))
            m_error = u"cannot put the stand-in in place"_s;
    }
    ~LauncherInstall() { setInstalledFolderWritable(true); }
    LauncherInstall(const LauncherInstall &) = delete;
    LauncherInstall &operator=(const LauncherInstall &) = delete;

    QString error() const { return m_error; }
    QString programFolder() const { return m_prefix + u'/' + InstallDir; }
    QString launcher() const { return m_prefix + u'/' + BinDir + u"/orvento"_s; }
    QString home() const { return m_home; }
    QString defaultCopy() const { return m_home + u"/.local/share/orvento"_s; }
    QString work() const { return m_work; }

    // Changes to the installed folder, made between launches (when it is
    // writable again) as the administrator would make them.
    bool setProgramVersion(int version)
    {
        const QString program = programFolder() + u"/orvento"_s;
        return QFile::remove(program) && writeFile(program, standInProgram(version))
            && QFile::setPermissions(program,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                    | QFileDevice::ExeOther);
    }
    bool setProgramTime(const QDateTime &time)
    {
        QFile program(programFolder() + u"/orvento"_s);
        return program.open(QIODevice::ReadWrite)
            && program.setFileTime(time, QFileDevice::FileModificationTime);
    }
    bool plantInInstalledFolder(const QString &name, const QByteArray &content)
    {
        return writeFile(programFolder() + u'/' + name, content);
    }
    bool removeFromInstalledFolder(const QString &name)
    {
        return QFile::remove(programFolder() + u'/' + name);
    }

    // Runs the launcher with two arguments and a clean environment. With
    // `readOnly`, the program folder is one the launcher's user cannot
    // write: as root the launcher runs as another user, otherwise the
    // folder loses its write permission.
    Run launch(bool readOnly, const std::optional<QString> &xdgDataHome = std::nullopt, bool withHome = true)
    {
        QProcessEnvironment environment;
        environment.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
        if (withHome)
            environment.insert(u"HOME"_s, m_home);
        if (xdgDataHome)
            environment.insert(u"XDG_DATA_HOME"_s, *xdgDataHome);
        QString program = launcher();
        QStringList arguments { u"first argument"_s, u"$(touch pwned)"_s };
        if (readOnly && runningAsRoot()) {
            arguments.prepend(program);
            arguments.prepend(u"--"_s);
            arguments.prepend(u"--clear-groups"_s);
            arguments.prepend(u"--regid=%1"_s.arg(OtherUser));
            arguments.prepend(u"--reuid=%1"_s.arg(OtherUser));
            program = QStandardPaths::findExecutable(u"setpriv"_s);
        } else {
            setInstalledFolderWritable(!readOnly);
        }
        const Run result = run(program, arguments, environment, m_work);
        setInstalledFolderWritable(true);
        return result;
    }

private:
    void setInstalledFolderWritable(bool writable)
    {
        if (!m_prefix.isEmpty())
            ::chmod(QFile::encodeName(programFolder()).constData(), writable ? 0755 : 0555);
    }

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
    // the launcher must name.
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
            QSet<QString>({ u"orvento"_s, u"orvento-mediainfo"_s, u"Ffmpeg"_s, u"ConvertProfiles.xml"_s,
                u"orvento.dat"_s, u"Orvento.html"_s }));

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

    void launcherNamesTheProgramFolderWithoutDestDir()
    {
        const QString launcher = staged(BinDir + u"/orvento"_s);
        QVERIFY(QFileInfo(launcher).isExecutable());
        const QByteArray script = contentOf(launcher);
        QVERIFY(script.startsWith("#!/bin/sh\n"));
        const QByteArray line = "\nprogram_folder='" + (m_prefix + u'/' + InstallDir).toUtf8() + "'\n";
        QVERIFY2(script.contains(line), script.constData());
        QVERIFY(!script.contains(m_stage->path().toUtf8()));
        QVERIFY(!script.contains('@'));
        const Run check = run(u"/bin/sh"_s, { u"-n"_s, launcher });
        QVERIFY2(check.exitCode == 0, qPrintable(check.err));
    }

    void desktopEntryStartsTheLauncherWithTheIcon()
    {
        const QString entry = staged(DataDir + u"/applications/orvento.desktop"_s);
        QCOMPARE(contentOf(entry), contentOf(SourceDir + u"/data/orvento.desktop"_s));
        QHash<QString, QString> keys;
        for (const QByteArray &line : contentOf(entry).split('\n')) {
            if (const qsizetype equals = line.indexOf('='); equals > 0)
                keys.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        }
        QCOMPARE(keys.value(u"Type"_s), u"Application"_s);
        // The menu starts the installed launcher by its name, and finds the
        // icon by the name the icons are installed under.
        QCOMPARE(keys.value(u"Exec"_s), QFileInfo(staged(BinDir + u"/orvento"_s)).fileName());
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

    void launcherRunsTheProgramInPlaceWhenItsFolderIsWritable()
    {
        LauncherInstall install;
        QVERIFY2(install.error().isEmpty(), qPrintable(install.error()));
        const Run result = install.launch(false);
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        // No arguments are passed on.
        QCOMPARE(result.out, QStringList({ install.programFolder() + u"/orvento"_s, u"0"_s, u"1"_s }));
        QVERIFY(QFileInfo::exists(install.programFolder() + u"/orvento.ini"_s));
        QVERIFY(!QFileInfo::exists(install.defaultCopy()));
        QVERIFY(!QFileInfo::exists(install.work() + u"/pwned"_s));
    }

    void launcherRunsAUserCopyWhenTheFolderIsReadOnly()
    {
        if (runningAsRoot() && QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
            QSKIP("running as root, and setpriv is missing to run the launcher as another user");
        LauncherInstall install;
        QVERIFY2(install.error().isEmpty(), qPrintable(install.error()));
        QVERIFY(install.plantInInstalledFolder(u"orvento.ini"_s, "[System]\nPriority=3\n"));
        QVERIFY(install.plantInInstalledFolder(u"Log.txt"_s, "somebody else's failure\r\n"));
        const QSet<QString> installed = entriesOf(install.programFolder());

        const Run result = install.launch(true);
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        const QString copy = install.defaultCopy();
        QCOMPARE(result.out, QStringList({ copy + u"/orvento"_s, u"0"_s, u"1"_s }));
        QVERIFY(!QFileInfo::exists(install.work() + u"/pwned"_s));

        // Everything but the settings and the log; the settings are the ones
        // the program made in the copy.
        QCOMPARE(entriesOf(copy),
            QSet<QString>({ u"orvento"_s, u"orvento-mediainfo"_s, u"Ffmpeg"_s, u"ConvertProfiles.xml"_s,
                u"orvento.dat"_s, u"Orvento.html"_s, u"orvento.ini"_s }));
        QCOMPARE(contentOf(copy + u"/orvento.ini"_s), QByteArray("[System]\n"));
        for (const char *name :
            { "orvento", "orvento-mediainfo", "ConvertProfiles.xml", "orvento.dat", "Orvento.html" }) {
            const QString entry = u'/' + QLatin1StringView(name);
            QCOMPARE(contentOf(copy + entry), contentOf(install.programFolder() + entry));
        }
        QVERIFY(QFileInfo(copy + u"/orvento"_s).isExecutable());
        QVERIFY(QFileInfo(copy + u"/Ffmpeg"_s).isSymLink());
        QCOMPARE(QFile::symLinkTarget(copy + u"/Ffmpeg"_s),
            QFile::symLinkTarget(install.programFolder() + u"/Ffmpeg"_s));
        // The installed folder is left as it was.
        QCOMPARE(entriesOf(install.programFolder()), installed);
    }

    void launcherRefreshesTheCopyWhenTheProgramChanges_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QDateTime>("programTime");
        QTest::newRow("newer program") << 2 << QDateTime::currentDateTime().addSecs(3600);
        // The same program installed again, with its other files.
        QTest::newRow("same program, installed later") << 1 << QDateTime::currentDateTime().addSecs(3600);
        // An update that keeps the time stamp of its build, older than the copy.
        QTest::newRow("older time stamp") << 2 << QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
    }
    void launcherRefreshesTheCopyWhenTheProgramChanges()
    {
        QFETCH(int, version);
        QFETCH(QDateTime, programTime);
        if (runningAsRoot() && QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
            QSKIP("running as root, and setpriv is missing to run the launcher as another user");
        LauncherInstall install;
        QVERIFY2(install.error().isEmpty(), qPrintable(install.error()));
        QCOMPARE(install.launch(true).exitCode, 0);
        const QString copy = install.defaultCopy();
        QVERIFY(writeFile(copy + u"/orvento.ini"_s, "[System]\nFont=DejaVu Sans\n"));
        QVERIFY(
            writeFile(copy + u"/Log.txt"_s, "/v/a.wmv Encode failed, Input file format unsupported!\r\n"));
        QVERIFY(writeFile(copy + u"/ConvertProfiles.xml"_s, "edited by the user"));
        QVERIFY(QFile::remove(copy + u"/Ffmpeg"_s));

        QVERIFY(install.setProgramVersion(version));
        QVERIFY(install.setProgramTime(programTime));
        const Run result = install.launch(true);
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.out, QStringList({ copy + u"/orvento"_s, u"0"_s, QString::number(version) }));
        QCOMPARE(contentOf(copy + u"/orvento.ini"_s), QByteArray("[System]\nFont=DejaVu Sans\n"));
        QCOMPARE(contentOf(copy + u"/Log.txt"_s),
            QByteArray("/v/a.wmv Encode failed, Input file format unsupported!\r\n"));
        QCOMPARE(contentOf(copy + u"/ConvertProfiles.xml"_s),
            contentOf(install.programFolder() + u"/ConvertProfiles.xml"_s));
        QVERIFY(QFileInfo(copy + u"/Ffmpeg"_s).isSymLink());
    }

    void launcherKeepsTheUsersChangesAndPutsBackMissingFiles()
    {
        if (runningAsRoot() && QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
            QSKIP("running as root, and setpriv is missing to run the launcher as another user");
        LauncherInstall install;
        QVERIFY2(install.error().isEmpty(), qPrintable(install.error()));
        QCOMPARE(install.launch(true).exitCode, 0);
        const QString copy = install.defaultCopy();
        QVERIFY(writeFile(copy + u"/ConvertProfiles.xml"_s, "a profile added by the user"));
        QVERIFY(QFile::remove(copy + u"/orvento.dat"_s));

        const Run result = install.launch(true);
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.out, QStringList({ copy + u"/orvento"_s, u"0"_s, u"1"_s }));
        QCOMPARE(contentOf(copy + u"/ConvertProfiles.xml"_s), QByteArray("a profile added by the user"));
        QVERIFY(QFileInfo(copy + u"/orvento.dat"_s).isFile());
    }

    void launcherFindsTheUsersDataFolder_data()
    {
        QTest::addColumn<bool>("isSet");
        QTest::addColumn<QString>("xdgDataHome"); // @HOME@ stands for the home folder
        QTest::addColumn<QString>("expectedCopy"); // relative to the home folder
        QTest::newRow("XDG_DATA_HOME") << true << u"@HOME@/my data"_s << u"my data/orvento"_s;
        QTest::newRow("unset") << false << QString() << u".local/share/orvento"_s;
        QTest::newRow("empty") << true << QString() << u".local/share/orvento"_s;
        QTest::newRow("relative, so invalid") << true << u"my data"_s << u".local/share/orvento"_s;
    }
    void launcherFindsTheUsersDataFolder()
    {
        QFETCH(bool, isSet);
        QFETCH(QString, xdgDataHome);
        QFETCH(QString, expectedCopy);
        if (runningAsRoot() && QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
            QSKIP("running as root, and setpriv is missing to run the launcher as another user");
        LauncherInstall install;
        QVERIFY2(install.error().isEmpty(), qPrintable(install.error()));
        xdgDataHome.replace(u"@HOME@"_s, install.home());
        const Run result = install.launch(true, isSet ? std::optional<QString>(xdgDataHome) : std::nullopt);
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.out.value(0), install.home() + u'/' + expectedCopy + u"/orvento"_s);
        QVERIFY(!QFileInfo::exists(install.work() + u"/my data"_s));
    }

    void launcherSaysWhyItCannotStart_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("message");
        QTest::newRow("no HOME") << u"home"_s << u"orvento: HOME is not set"_s;
        QTest::newRow("program missing") << u"program"_s << u"please re-install Orvento"_s;
        QTest::newRow("copy cannot be made") << u"copy"_s << u"orvento: cannot copy the program folder"_s;
    }
    void launcherSaysWhyItCannotStart()
    {
        QFETCH(QString, trouble);
        QFETCH(QString, message);
        if (runningAsRoot() && QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
            QSKIP("running as root, and setpriv is missing to run the launcher as another user");
        LauncherInstall install;
        QVERIFY2(install.error().isEmpty(), qPrintable(install.error()));
        std::optional<QString> xdgDataHome;
        if (trouble == u"program"_s)
            QVERIFY(install.removeFromInstalledFolder(u"orvento"_s));
        if (trouble == u"copy"_s) {
            // A file where the data folder should be.
            xdgDataHome = install.home() + u"/not a folder"_s;
            QVERIFY(writeFile(*xdgDataHome, "x"));
        }
        const Run result = install.launch(true, xdgDataHome, trouble != u"home"_s);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        QVERIFY(result.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
