#pragma once

// What the benchmarks that build the real window share: the offscreen
// platform, ending with a message, and a program folder of their own with
// the shipped catalogue, the data file, the encoder link and the MediaInfo
// helper.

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

// Makes `folder` the program folder, as the build's program folder is.
inline void MakeProgramFolder(const QTemporaryDir &folder)
{
    SetProgramDirectory(folder.path());
    if (!QFile::copy(QStringLiteral(ORVENTO_SOURCE_DIR "/data/ConvertProfiles.xml"),
            ProgramDirectory() + QStringLiteral("ConvertProfiles.xml")))
        BenchFail("cannot copy the catalogue");
    if (!QFile(ProgramFileName(QStringLiteral(".dat"))).open(QIODevice::WriteOnly))
        BenchFail("cannot make the data file");
    if (!QFile::link(QStringLiteral(ORVENTO_FFMPEG), ProgramDirectory() + QStringLiteral("Ffmpeg")))
        BenchFail("cannot link the encoder");
    if (!QFile::link(QStringLiteral(ORVENTO_MEDIAINFO_HELPER),
            ProgramDirectory() + QStringLiteral("orvento-mediainfo")))
        BenchFail("cannot link the MediaInfo helper");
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
