/*
 * Keeps two strings in an INI file between runs. Loading turns every failure into empty fields,
 * and saving reports it as false, so neither stops the program.
 */
#include "rememberedstate.h"

#include "base/programdir.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {
const QString ProfileKey = u"Window/LastProfile"_s;
const QString FolderKey = u"Window/LastOpenFolder"_s;
} // namespace

QString RememberedStateFile()
{
    return UserDataDirectory() + u"state.ini"_s;
}

TRememberedState LoadRememberedState(const QString &file)
{
    // Only a regular file: a pipe at that name would block the start.
    if (!QFileInfo(file).isFile())
        return {};
    const QSettings stored(file, QSettings::IniFormat);
    if (stored.status() != QSettings::NoError)
        return {};
    return { stored.value(ProfileKey).toString(), stored.value(FolderKey).toString() };
}

bool SaveRememberedState(const QString &file, const TRememberedState &state)
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    const QFileInfo existing(file);
    // A folder or a pipe at that name is left alone, as in loading.
    if (existing.exists() && !existing.isFile())
        return false;
    QSettings stored(file, QSettings::IniFormat);
    // Clearing first drops keys that an earlier file held besides these two.
    stored.clear();
    stored.setValue(ProfileKey, state.Profile);
    stored.setValue(FolderKey, state.OpenFolder);
    // QSettings writes late by itself; sync forces the write now, so that the status below tells
    // how it went.
    stored.sync();
    return stored.status() == QSettings::NoError;
}
