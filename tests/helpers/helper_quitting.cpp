// A program that quits while its child is still writing, and runs its event
// loop a second time. It prints one line per stage:
// - Before the application exists, Execute is refused ("without
//   application: " and the error).
// - The first OnData quits the application. Once the event loop has
//   returned, a worker's hand-off is refused ("hand-off refused after quit";
//   a worker left waiting would hang this program).
// - The child is killed and ends before the event loop runs again: its
//   close-down cannot be handed over, yet the runner turns idle by itself
//   ("idle after quit").
// - The event loop runs a second time. Hand-offs stay refused ("hand-off
//   refused after restart"), a new Execute starts a child, and that child
//   ends unseen: the runner turns idle again ("second child ended unseen: "
//   and its DeliveryError).
// - The idle runner is destroyed, and every descriptor it held is closed
//   ("descriptors closed").
// - A new runner and the application are destroyed with its child still
//   running, and the program ends with "clean exit".
// "terminated" never shows: no OnTerminated is raised after the quit, nor
// by a destroyed runner.
//
// Usage: helper_quitting FLOOD_PROGRAM
#include "base/commandline.h"
#include "base/orventoerror.h"
#include "core/process/guihandoff.h"
#include "core/process/redirect.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Only a runner that never turns idle waits this long.
constexpr int IdleTimeoutMs = 30000;

int OpenDescriptorCount()
{
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count - 1; // the directory's own
}

QString FloodCommand(const QString &flood, qint64 bytes)
{
    return QuoteCommandLineArgument(flood) + u' ' + QString::number(bytes);
}

std::unique_ptr<TRedirector> MakeRunner()
{
    auto redirector = std::make_unique<TRedirector>();
    redirector->SetTerminateOnDestroy(true);
    redirector->SetOnTerminated([](TRedirector *) { std::printf("terminated\n"); });
    return redirector;
}

void ExecuteWithoutApplication(const QString &flood)
{
    TRedirector redirector;
    redirector.SetCommandLine(QuoteCommandLineArgument(flood));
    try {
        redirector.Execute();
        std::printf("started without application\n");
    } catch (const OrventoError &error) {
        std::printf("without application: %s\n", error.what());
    }
}

// True once the runner has turned idle; waits without an event loop.
bool WaitUntilIdle(const TRedirector &redirector)
{
    const QDeadlineTimer deadline(IdleTimeoutMs);
    while (redirector.IsProcessActive() && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !redirector.IsProcessActive() && redirector.ProcessId() == 0;
}

// The first child is killed after the quit; it ends with nobody to hand its
// close-down to.
void EndChildAfterQuit(TRedirector &redirector)
{
    redirector.Terminate(0);
    std::printf(WaitUntilIdle(redirector) ? "idle after quit\n" : "still active after quit\n");
}

// Runs the event loop once more. A worker tries a hand-off, and a second
// child runs; the loop ends once the worker is done and the runner idle (or
// the time is up). The loop looks at the worker's flag itself so that
// nothing but the hand-off crosses between the threads.
void RestartEventLoop(QCoreApplication &app, TRedirector &redirector, const QString &flood)
{
    std::thread worker;
    std::atomic<bool> done = false;
    const QDeadlineTimer deadline(IdleTimeoutMs);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if ((done.load() && !redirector.IsProcessActive()) || deadline.hasExpired())
            QCoreApplication::quit();
    });
    QTimer::singleShot(0, &app, [&] {
        worker = std::thread([&done] {
            const bool ran = RunInGuiThread([] { std::printf("hand-off served after restart\n"); });
            if (!ran)
                std::printf("hand-off refused after restart\n");
            done.store(true);
        });
        try {
            redirector.SetCommandLine(FloodCommand(flood, 1000));
            redirector.Execute();
        } catch (const OrventoError &error) {
            std::printf("second Execute failed: %s\n", error.what());
        }
    });
    watch.start(10);
    QCoreApplication::exec();
    worker.join();
    if (redirector.IsProcessActive())
        std::printf("second child still active\n");
    else
        std::printf("second child ended unseen: %s\n", qPrintable(redirector.DeliveryError()));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    const QString flood = QString::fromLocal8Bit(argv[1]);
    ExecuteWithoutApplication(flood);
    {
        QCoreApplication app(argc, argv);
        PrepareGuiHandoff();
        QCoreApplication::processEvents();
        const int descriptors = OpenDescriptorCount();

        auto redirector = MakeRunner();
        redirector->SetCommandLine(FloodCommand(flood, 100000000000));
        redirector->SetOnData([](TRedirector *, const char *, int) { QCoreApplication::quit(); });
        redirector->Execute();
        QCoreApplication::exec();
        // The application is quitting: a hand-off is refused, not left
        // waiting for an event loop that will not run again.
        bool ran = true;
        std::thread([&ran] { ran = RunInGuiThread([] {}); }).join();
        std::printf(ran ? "hand-off ran after quit\n" : "hand-off refused after quit\n");

        EndChildAfterQuit(*redirector);
        RestartEventLoop(app, *redirector, flood);
        redirector.reset();
        const int left = OpenDescriptorCount() - descriptors;
        if (left == 0)
            std::printf("descriptors closed\n");
        else
            std::printf("%d descriptors left open\n", left);

        redirector = MakeRunner();
        redirector->SetCommandLine(FloodCommand(flood, 100000000000));
        redirector->Execute();
        redirector.reset();
    }
    std::printf("clean exit\n");
    return 0;
}
