#pragma once

#include <optional>
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

class TXMLProfileType;

// What this machine can encode, so that a profile it cannot run is said to
// be unavailable, with the piece that is missing, before any file is
// converted with it, never in the middle of a batch: the names the
// encoder program can encode to (its "-codecs"), and whether GStreamer's AMR-NB
// encoder is there (orvento-amrnb --check), for the profiles whose sound is
// AMR-NB. Asked once a run for each encoder program and kept; each asking
// takes a fraction of a second.
//
// GUI thread (or any one thread) only; blocks while it asks.

// The path of orvento-amrnb: in the program folder, unless a test points
// elsewhere (an empty text restores it).
QString AmrHelperPath();
void SetAmrHelperPath(const QString &path);

// Why `profile` cannot be converted by `encoder` here ("this ffmpeg has no
// h263 encoder"); empty when it can.
QString ProfileUnavailable(const QString &encoder, const TXMLProfileType &profile);

// What a file's row, the log and the command line say of a profile that
// cannot be used: "the profile "NAME" cannot be used here: MISSING".
QString ProfileUnavailableText(const QString &profile, const QString &missing);

// Forgets what was asked, so that the next question asks anew.
void ForgetEncoderAbilities();

// The names that may follow "-vcodec" or "-acodec", from the list that
// "ffmpeg -codecs" prints: the codecs it can encode, and their encoders;
// nothing when `listing` holds no such list.
std::optional<QSet<QString>> EncodableNames(const QByteArray &listing);
