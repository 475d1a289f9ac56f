/*
 * Applies a stored placement to a window, and swaps one font family for another down a widget
 * tree.
 */
#include "widgetsettings.h"

#include "settings/settings.h"

#include <algorithm>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
bool isInstalledFamily(const QString &face)
{
    const QStringList families = QFontDatabase::families();
    return std::any_of(families.cbegin(), families.cend(),
        [&face](const QString &family) { return family.compare(face, Qt::CaseInsensitive) == 0; });
}

void replaceInChildren(QWidget *parent, const QString &oldFace, const QString &newFace)
{
    for (QObject *object : parent->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow())
            continue;
        if (child->font().family() == oldFace) {
            QFont font = child->font();
            font.setFamily(newFace);
            // Children that inherit this font take the new family here, so the recursion below
            // finds no old face left on them.
            child->setFont(font);
        }
        replaceInChildren(child, oldFace, newFace);
    }
}
} // namespace

bool LoadWindowPlacement(const QString &section, QWidget *window, const QString &iniFileName, QSize screen)
{
    // One side of zero or less is enough, so 0 x 1080 also falls back to the primary screen.
    if (screen.isEmpty()) {
        if (const QScreen *primary = QGuiApplication::primaryScreen())
            screen = primary->size();
    }
    // pos() includes the window frame and size() excludes it, matching what move() and resize()
    // expect below.
    const QRect current(window->pos(), window->size());
    const TWindowPlacement placement = ReadWindowPlacement(section, current, screen, iniFileName);
    window->move(placement.geometry.topLeft());
    window->resize(placement.geometry.size());
    // The geometry is set before the state, so a maximised window has it to return to; other state
    // bits, such as active, survive.
    Qt::WindowStates state
        = window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (placement.maximized)
        state |= Qt::WindowMaximized;
    window->setWindowState(state);
    return true;
}

void ReplaceFontName(QWidget *control, const QString &oldFace, const QString &newFace)
{
    if (newFace == oldFace || !isInstalledFamily(newFace))
        return;
    replaceInChildren(control, oldFace, newFace);
}
