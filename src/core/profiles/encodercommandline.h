#pragma once

#include <QString>
#include <QStringList>

// The file the encoder writes for `input`: the input's path with its
// extension replaced by ".3gp". The extension is the part from the last "."
// after the last "/"; a file name without one gets ".3gp" appended. An input
// that already ends in ".3gp" gives its own path (but "a.3GP" gives "a.3gp",
// another file), and a hidden "/v/.name" gives "/v/.3gp".
QString OutputPathFor(const QString &input);

// The command line that converts `input` (a full path) with the profile
// called `profileName`, run by the program `encoder` (the caller resolves
// the Encoder setting, so the catalogue code knows nothing of settings):
//
//   "{encoder}"  -i "{input}" -vcodec V -r R -s S -acodec A -ar F -ac C "{output}"
//
// The catalogue is loaded anew from ProfilesDefPath() on every
// call; profiles of every kind are searched in document order and the first
// whose Name equals `profileName` exactly is used.
//
// A profile whose KeepAspect reads true gets "-vf G" in the place of
// "-s S": the picture keeps its shape in a frame of Width x Height. G scales
// it, as it is shown (its sample aspect ratio and its rotation, which the
// encoder applies before any filter, taken into account), to the largest
// size that fits the frame, each side even, centres it on black to the frame
// size and declares the output's pixel shape: 12:11 for "h263", whose
// bitstream fixes that shape for its frame sizes, and square for any other
// video format. So a 16:9 picture gets black bands above and below, a 9:16
// one at the sides, and a square shows square on a player that reads the
// shape from the stream as well as on one that reads the container's.
// FrameSize is not used then; G holds only numbers of the profile. A
// KeepAspect profile whose Width or Height is below 2 throws OrventoError.
//
// Every path is quoted so that SplitCommandLine gives it back as exactly one
// argument, whatever characters it holds; for a path without '"' and
// without a trailing backslash the quoting is plain double quotes. Each
// value V, R, S (or G), A, F, C of the profile is exactly one argument too:
// written as it is when that splits back unchanged, quoted when it is empty
// or holds a blank, a tab or '"' (QuoteCommandLineArgumentIfNeeded). A
// relative path gets "./" in front, so that a name such as "-y.wmv" or
// "pipe:1" is always a file to the encoder, never an option or a protocol.
//
// Returns the empty text for an empty input (the catalogue is then not read)
// or an unknown profile name. Throws OrventoError when the catalogue cannot
// be loaded or a field of the chosen profile cannot be read.
QString BuildEncoderCommandLine(const QString &input, const QString &profileName, const QString &encoder);

// What a conversion may add to a profile's line (a pass of a size-limited
// conversion): inputs after the first (its streams numbered from 1 in
// "-map"), arguments put just before the output, each one argument
// whatever it holds, and the file to write in place of OutputPathFor(input).
struct TEncoderLineExtras
{
    // Options of the input, before its "-i" (where to start and stop
    // reading it).
    QStringList InputOptions;
    QStringList MoreInputs;
    QStringList ArgumentsBeforeOutput;
    // Empty: OutputPathFor(input).
    QString Output;
    // A second output of the same run, after the first: its options and
    // its file ("-vn -af ebur128 -f null -": the sound measured while the
    // picture is encoded). Each one argument.
    QStringList SecondOutput;
};

// As above, with `extras`; with empty extras the same line.
QString BuildEncoderCommandLine(const QString &input, const QString &profileName, const QString &encoder,
    const TEncoderLineExtras &extras);

class TXMLProfileType;

// The encoder's arguments that make the picture of `profile`: its frame
// rate ("-r") and its size, by the chain that keeps the picture's shape
// ("-vf") or the plain size ("-s"), each one argument. Throws OrventoError
// as the profile's readers do.
QStringList PictureArgumentsOf(const TXMLProfileType &profile);

// The line for a profile already read (a file's profile is read once, when
// its turn comes): the catalogue is not read again. Throws OrventoError as
// above when a field of the profile cannot be read.
QString BuildEncoderCommandLine(const QString &input, const TXMLProfileType &profile, const QString &encoder,
    const TEncoderLineExtras &extras);
