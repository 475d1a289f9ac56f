#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class TFormMain;

// One window per user session: the first start of the program owns a name on
// the session bus, and a later `orvento FILE...` hands its files to that
// window instead of opening one of its own.
//
// The bus name is the arbiter. A start claims the name (without queueing and
// without taking it over); the one start that gets it serves the window,
// every other start hands over. So two starts at the same moment never both
// hand over to nobody: one of them owns the name. A start that finds no
// session bus, or whose hand-over fails or gets no answer in time, opens its
// own window.
//
// Interface com.tarselsoft.Orvento at /com/tarselsoft/Orvento, service
// com.tarselsoft.Orvento, one method: Open(as paths). Every element is a path
// and nothing else (never an option); only absolute ones are taken, since
// the caller's working directory is not the window's. The call is answered
// as soon as the event loop takes it; the window adds the files afterwards,
// from the event loop, so that
// a question the adding asks (the busy rule, an unsupported file) never holds
// up the caller. The files go through the same rules as the open dialog's
// picks and a drop (TFormMain::AddFiles, folders by FilesOfPaths), and the
// window comes to the front, minimised or not.
//
// Only the session bus is served: it is the user's own, so any caller on it
// is the user. GUI thread only.
class TSingleWindowService final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSingleWindowService)
    Q_CLASSINFO("D-Bus Interface", "com.tarselsoft.Orvento")

public:
    static const QString ServiceName;
    static const QString ObjectPath;
    static const QString InterfaceName;

    explicit TSingleWindowService(QObject *parent = nullptr);
    // Gives the name and the object back, so a later start serves itself.
    ~TSingleWindowService() override;

    // Claims the name on `bus`: true when this start owns it now and serves
    // the window; false when the bus is not connected, another start owns
    // the name, or the bus refused.
    bool Claim(const QDBusConnection &bus);
    bool IsServing() const { return m_serving; }

    // The window that takes the files. Files that arrived before it (while
    // the window was being made) are given to it now, from the event loop.
    // Once the window has closed, calls are refused, so a later start opens
    // a window of its own instead of handing its files to one that is gone.
    void SetWindow(TFormMain *window);

public Q_SLOTS:
    Q_SCRIPTABLE void Open(const QStringList &paths);

private:
    void deliver();
    bool windowGone() const;

    QDBusConnection m_bus;
    QPointer<TFormMain> m_window;
    bool m_windowSet = false;
    bool m_serving = false;
    QList<QStringList> m_pending;
};

// How long a start waits for the running window's answer before it opens a
// window of its own. The window answers from its event loop, so a window
// still being made (GStreamer's first scan of its plug-ins can take seconds)
// answers late but does answer; only one that is truly stuck costs a second
// window.
inline constexpr int HandOverTimeout = 20000;

// Hands `files` (absolute paths) to the window that owns the name on `bus`:
// true when it took them. Never starts a program through bus activation.
// Blocks for at most `timeout` ms.
bool HandOverToRunningWindow(
    const QDBusConnection &bus, const QStringList &files, int timeout = HandOverTimeout);

// Brings `window` to the front (un-minimised, raised, active) and adds the
// files that `paths` stand for.
void OpenInWindow(TFormMain &window, const QStringList &paths);
