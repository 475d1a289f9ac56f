#pragma once

// What the benchmarks that build the real window share: the offscreen
// platform, ending with a message, and waiting in the event loop. Their
// program folders are the tests' (programfolder.h).

#include "base/programdir.h"
#include "settings/settings.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

// The benchmark's name, for its messages.
inline const char *BenchName = "bench";

[[noreturn]] inline void BenchFail(const char *what)
{
    std::fprintf(stderr, "%s: %s\n", BenchName, what);
    std::exit(1);
}

// Before the application object: the window runs offscreen unless the
// caller chose a platform.
inline void UseOffscreenPlatformUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Runs the event loop until `done`, sleeping between events: a busy loop
// here would take the CPU from the encoder, which runs at idle priority.
inline void waitFor(const std::function<bool()> &done)
{
    QTimer wake;
    wake.start(50);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
