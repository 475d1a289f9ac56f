#pragma once

#include <optional>
#include <QString>

// What MediaInfo finds in a file: how many video and audio streams it has,
// and its duration (the General stream's "Duration"), if MediaInfo knows one.
struct TMediaStreams
{
    int VideoStreams = 0;
    int AudioStreams = 0;
    std::optional<double> DurationSeconds;

    friend bool operator==(const TMediaStreams &, const TMediaStreams &) = default;
};

// MediaInfo's reading of the file at `path`, or nothing when the file cannot
// be read: missing, not a regular file (a folder, a FIFO, a device), or
// unreadable. A file that can be read but that MediaInfo does not recognise
// gives zero streams and no duration: that is a result, not an error.
//
// The bytes reach MediaInfo through its buffer interface, read here with the
// path as Qt encodes file names, so neither the C library's locale nor a
// file that blocks its reader matters, unlike MediaInfoReport; MediaInfo also
// never opens a second file on its own (a playlist's or a DVD's parts).
// MediaInfo reads at its quickest for this (the file option ParseSpeed 0):
// the headers and, for some containers, the index at the end, typically a
// few milliseconds; some containers without an index (MPEG-PS) are read
// whole.
//
// Blocks its caller for the reading. Each call has its own MediaInfo object
// and sets no option of the whole process (MediaInfoReport's reports stay as
// they are). Never throws.
std::optional<TMediaStreams> MediaStreamInfo(const QString &path);
