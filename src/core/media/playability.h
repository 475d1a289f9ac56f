#pragma once

#include <chrono>
#include <QString>

// Whether GStreamer can build playback for a file: its discoverer finds at
// least one audio or video stream and reports neither an error nor a missing
// plugin, within the time limit below. A file that does not exist, that no
// demuxer recognises, or whose streams no installed decoder handles is not
// playable.
//
// Only a regular file, or a symbolic link to one, is handed to GStreamer.
// Anything else (a FIFO, a socket, a character or block device, a folder, a
// dangling link) is not playable at once, and is never opened: a FIFO
// without a writer would block the discovery in open() for good, and a
// device may never end.
//
// GStreamer sometimes hangs on a corrupt file instead of failing (or on a
// file whose opening the system holds up), so the discovery runs on a
// thread of its own that the caller waits for no longer than the time limit
// (plus half a second of grace). A thread that does not come back in time is abandoned:
// it owns everything it touches and ends on its own, if ever. Nobody waits
// for it again.
//
// Blocks its caller for up to the time limit: the window tests files with
// TPlayabilityChecker (playabilitychecker.h), which does this off the GUI
// thread. Safe to call from any thread, several at once. Starts GStreamer
// when it is not running yet; throws OrventoError when it cannot start or
// has been shut down (mediaframework.h).
bool IsPlayableMedia(const QString &path);

// The longest a playability test takes: 10 s.
inline constexpr std::chrono::milliseconds kPlayabilityTimeLimit { 10000 };

// The time limit in force. Tests shorten it to see a hang cut off; a limit
// of zero or less restores kPlayabilityTimeLimit. Takes effect for tests
// that start afterwards.
std::chrono::milliseconds PlayabilityTimeLimit();
void SetPlayabilityTimeLimit(std::chrono::milliseconds limit);
