/*
 * Answers whether the desktop has a program for a file and hands the file to it. OpenWithDesktop
 * asks DesktopCanOpen first and calls the desktop's opener only after a yes. That check looks up
 * GIO's default application for the type, and for HTML pages also accepts a browser found on the
 * search path.
 */
#include "desktopopen.h"

#include <gio/gio.h>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {
bool hasDefaultApplication(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    gboolean uncertain = FALSE;
    // The type is guessed from the name alone, as no data is passed, so the file is not read here.
    // Both the type string and the application are owned by this function and released.
    gchar *type = g_content_type_guess(name.constData(), nullptr, 0, &uncertain);
    GAppInfo *application = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    g_free(type);
    if (!application)
        return false;
    g_object_unref(application);
    return true;
}

// The browsers the desktop's opener tries when no application is set for
// a type: $BROWSER (a list separated by ':'), then the system's browser.
bool hasBrowser()
{
    const QString chosen = qEnvironmentVariable("BROWSER");
    for (const QString &command : chosen.split(u':', Qt::SkipEmptyParts)) {
        // Only the first word is looked up: "firefox --new-window" is found as "firefox".
        const QString program = command.section(u' ', 0, 0, QString::SectionSkipEmpty);
        if (!program.isEmpty() && !QStandardPaths::findExecutable(program).isEmpty())
            return true;
    }
    for (const char *program : { "x-www-browser", "www-browser" }) {
        if (!QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return true;
    }
    return false;
}
} // namespace

bool DesktopCanOpen(const QString &path)
{
    if (!QFileInfo(path).exists())
        return false;
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool page = suffix == QLatin1String("html") || suffix == QLatin1String("htm");
    return hasDefaultApplication(path) || (page && hasBrowser());
}

bool OpenWithDesktop(const QString &path)
{
    return DesktopCanOpen(path) && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
