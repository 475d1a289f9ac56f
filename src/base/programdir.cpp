#include "programdir.h"

#include <atomic>
#include <fcntl.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
QString &overrideDir()
{
    static QString dir;
    return dir;
}

QString withSeparator(const QString &dir)
{
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

// The forced place, if any, and the place the probe found; each an
// int of TUserFilesPlace, Decide meaning "none yet". The probe gives the
// same answer on any thread, so a race between two first asks is harmless.
std::atomic<int> forcedPlace { int(TUserFilesPlace::Decide) };
std::atomic<int> probedPlace { int(TUserFilesPlace::Decide) };

TUserFilesPlace probe()
{
    // Asked with the rights the program writes with (the effective user and
    // its capabilities); a read-only file system says no as well. Creating a
    // file needs both rights on the folder.
    const QByteArray dir = QFile::encodeName(ProgramDirectory());
    return ::faccessat(AT_FDCWD, dir.constData(), W_OK | X_OK, AT_EACCESS) == 0
        ? TUserFilesPlace::ProgramDirectory
        : TUserFilesPlace::UserFolders;
}

TUserFilesPlace chosenPlace()
{
    if (const int forced = forcedPlace.load(); forced != int(TUserFilesPlace::Decide))
        return TUserFilesPlace(forced);
    int probed = probedPlace.load();
    if (probed == int(TUserFilesPlace::Decide)) {
        probed = int(probe());
        probedPlace.store(probed);
    }
    return TUserFilesPlace(probed);
}

// `underHome` is the folder's default below the home folder.
QString userFolder(QStandardPaths::StandardLocation location, const QString &underHome)
{
    // The generic locations need no application name, so the folders are
    // the same whatever the executable or the application object is called.
    QString base = QStandardPaths::writableLocation(location);
    // A relative XDG_CONFIG_HOME or XDG_DATA_HOME is invalid and ignored,
    // as the base directory rules say: it would put the files wherever the
    // program happened to be started.
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + underHome;
    return withSeparator(base) + u"orvento/"_s;
}
} // namespace

QString ProgramDirectory()
{
    if (!overrideDir().isEmpty())
        return overrideDir();
    return withSeparator(QCoreApplication::applicationDirPath());
}

void SetProgramDirectory(const QString &dir)
{
    overrideDir() = dir.isEmpty() ? QString() : withSeparator(dir);
    probedPlace.store(int(TUserFilesPlace::Decide));
}

bool UserFilesInProgramDirectory()
{
    return chosenPlace() == TUserFilesPlace::ProgramDirectory;
}

QString SettingsDirectory()
{
    return UserFilesInProgramDirectory() ? ProgramDirectory() : UserConfigDirectory();
}

QString LogDirectory()
{
    return UserFilesInProgramDirectory() ? ProgramDirectory() : UserDataDirectory();
}

QString UserConfigDirectory()
{
    return userFolder(QStandardPaths::GenericConfigLocation, u"/.config"_s);
}

QString UserDataDirectory()
{
    return userFolder(QStandardPaths::GenericDataLocation, u"/.local/share"_s);
}

void SetUserFilesPlace(TUserFilesPlace place)
{
    forcedPlace.store(int(place));
}
