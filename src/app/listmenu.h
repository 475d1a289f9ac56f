#pragma once

#include "core/filelist/fileitem.h"

#include <functional>
#include <optional>
#include <QList>
#include <QObject>
#include <QPointer>

class QMenu;
class QWidget;
class TFileListView;

// The list's context menu, as the right button and the keyboard's menu key
// open it: "Retry" (a failed or stopped row goes back to waiting, with the
// profile it was converted with, for the next Go), "Retry all failed",
// what to do with the row's clip when it is too long for its size limit
// ("Too long: split into parts", "Too long: keep the start", "Too long:
// fail"), "Set range…" (the stretch of the row's file to convert), "Open
// containing folder", "Play output" (the desktop's default applications)
// and "Remove". What changes the list follows its busy rule.
//
// It watches the list and its viewport for the menu's events; the window
// that owns the menus is given. GUI thread only.
class TListMenu final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TListMenu)

public:
    struct THooks
    {
        // True when the list may not change now (the user was told why).
        std::function<bool()> Refuse;
        // Opens a file or folder with the desktop; false when nothing could.
        std::function<bool(const QString &path)> Open;
        // The selection changed: the panel follows it.
        std::function<void()> SelectionChanged;
        // Asks the user for the row's range (the list may not change
        // while it is asked); nothing when the user cancelled, else the
        // range (nothing in it: the whole clip).
        std::function<std::optional<std::optional<TTimeRange>>(int row)> AskRange;
    };

    TListMenu(TFileListView &list, THooks hooks, QWidget *owner);

    // The menu for `row` (-1: no row under it), made anew at each call; the
    // owner widget owns it.
    QMenu *Build(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int RowOf(const QString &path) const;
    void RetryRows(const QList<int> &rows);
    void OpenOrSay(const QString &path, const QString &what);
    void RemoveRow(int row);
    void ChooseTooLong(int row, TTooLong choice);
    void SetRange(int row);

    TFileListView &m_list;
    THooks m_hooks;
    QWidget *m_owner;
    QPointer<QMenu> m_menu;
};
