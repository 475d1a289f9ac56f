#pragma once

#include <QSize>
#include <QString>

class QWidget;

// The settings that start-up applies to the main window's widgets.

// Applies the placement of `section` of the INI file (a blank name means the
// settings file) to `window`: position, size and maximised state, fitted on
// a screen of `screen` size (the primary screen's when not given; not fitted
// when there is no screen either). Called while the window still has its
// designed placement: keys missing from the file keep the window's current
// values, and a saved width or height below its current size is not applied
// (see FitWindowPlacement). Returns true.
bool LoadWindowPlacement(
    const QString &section, QWidget *window, const QString &iniFileName, QSize screen = QSize());

// Gives `newFace` to every widget below `control` whose font face is exactly
// `oldFace`; `control` itself keeps its font, and so do windows of their own
// below it (dialogs, menus) and everything in them. Does nothing unless `newFace`
// is an installed font family (in any letter case) other than `oldFace`.
void ReplaceFontName(QWidget *control, const QString &oldFace, const QString &newFace);
