#pragma once

#include <chrono>
#include <QtGlobal>

// Start-up and shutdown of the media framework (GStreamer), which tests
// whether a file can be played and re-compresses audio.
//
// All functions here may be called from any thread; they serialise among
// themselves.

// Starts GStreamer; does nothing when it is already running. Every function
// that needs GStreamer starts it itself, so calling this at the program's
// start only moves the cost (loading the plugin registry) there and reports a
// broken installation early.
// Throws OrventoError when GStreamer cannot start, or after
// ShutdownMediaFramework.
void InitializeMediaFramework();

// Releases GStreamer at the program's end. Afterwards GStreamer cannot be
// started again: InitializeMediaFramework, and everything that needs the
// framework, throws. A second call does nothing.
//
// Work on another thread that still holds a MediaFrameworkUse is given up
// to `settle` to end: a playability test that was started just before the
// end normally ends within it, and a process must not end while such a
// thread is still loading GStreamer's plugins (the C library's end runs the
// libraries' finalisers, and a plugin loaded during them initialises its
// dependencies a second time, which some of them abort on). Work that is
// still running after `settle` (a test that hangs on a corrupt file, say)
// keeps GStreamer as it is: releasing it would wait for that work's threads
// for ever. Its memory then goes with the process.
inline constexpr std::chrono::milliseconds MediaFrameworkSettleTime { 2000 };
void ShutdownMediaFramework(std::chrono::milliseconds settle = MediaFrameworkSettleTime);

// Whether GStreamer has an element factory of this name (a decoder, a muxer,
// a sink): the way to name a missing plugin. False for a null name.
// Throws OrventoError as InitializeMediaFramework.
bool HasMediaElement(const char *factoryName);

// Held by work that uses GStreamer, for as long as it may use it; it keeps
// ShutdownMediaFramework from releasing GStreamer under that work. Taking
// one starts GStreamer if needed, and throws OrventoError as
// InitializeMediaFramework.
class MediaFrameworkUse
{
public:
    MediaFrameworkUse();
    ~MediaFrameworkUse();
    Q_DISABLE_COPY_MOVE(MediaFrameworkUse)
};

// How many MediaFrameworkUse objects exist right now.
int MediaFrameworkUseCount();
