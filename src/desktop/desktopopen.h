#pragma once

#include <QString>

// Whether some program of the desktop would show `path`: a default
// application for its type in the desktop's application database, or, as
// the desktop's opener falls back to, a web browser named by $BROWSER or
// installed as the system's browser. A missing file has none.
bool DesktopCanOpen(const QString &path);

// Opens `path` with the desktop's default application. False when no
// program could take it (DesktopCanOpen says none would, or the desktop's
// opener could not be started); the caller tells the user.
bool OpenWithDesktop(const QString &path);
