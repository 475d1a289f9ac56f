#pragma once

#include "xmlnode.h"

#include <optional>
#include <QSize>
#include <QString>
#include <QStringList>

// The typed binding of the profile catalogue ConvertProfiles.xml:
//
//   <ProfilesDef version="...">
//     <Kinds KindName="...">
//       <Profile> <Name/> ... <Channel/> </Profile>
//     </Kinds>
//   </ProfilesDef>
//
// Every load parses the file anew; nothing is cached between loads. The
// wrappers share the document, so holding any of them keeps it alive, and
// dropping them all releases it. Values are converted only when their reader
// is called, so a bad number fails the read of that number, not the load.
// All failures throw OrventoError.

// One profile: a named set of encoder settings. Fields are found by element
// name (the first element of that name), in any order; a missing field
// reads as empty text, and a missing or empty numeric field fails to read.
class TXMLProfileType : public TXMLNode
{
public:
    using TXMLNode::TXMLNode;

    QString Name() const;
    QString Description() const;
    QString Comment() const;
    QString VideoFormat() const;
    QString FileType() const;
    double FrameRate() const;
    QString FrameSize() const;
    int Width() const;
    int Height() const;
    QString AudioFormat() const;
    int Frequency() const;
    int Channel() const;
    // The largest size in bytes an output of this profile may have; 0 when
    // the profile has no limit (no element, or an empty one). A value that
    // is no positive whole number fails to read.
    qint64 MaxFileSize() const;
    // Whether the encoder keeps the picture's shape: scales it to fit inside
    // the frame and fills the rest with black, instead of stretching it to
    // the frame. "true" or "1" (any case, blanks around ignored) is yes;
    // "false", "0", no element or an empty one is no; anything else fails
    // to read.
    bool KeepAspect() const;
    // The codec level the output is made for and declares ("10" for H.263,
    // "3" for MPEG-4 Simple Profile; codeclevel.h knows them); empty when
    // the profile names none.
    QString Level() const;
    // The loudness the sound is brought to, in LUFS (EBU R128 integrated,
    // between -40 and -5); nothing when the profile names none. Anything
    // else fails to read.
    std::optional<double> Loudness() const;
    // The sound's bit rate in bits a second, for a codec that has modes
    // (AMR-NB: 4750 to 12200); 0 when the profile names none.
    int AudioBitRate() const;
    // The picture the encoder makes: Width x Height when the picture keeps
    // its shape (the frame it is fitted into), else FrameSize when it reads
    // as WIDTHxHEIGHT, else Width x Height. Fails to read as Width and
    // Height do.
    QSize PictureSize() const;
    // The least video rate (bits a second) a part of a clip too long for
    // its size limit, or a clip trimmed to fit, is given; 0 when the
    // profile names none.
    int MinVideoBitRate() const;

    void SetName(const QString &value);
    void SetDescription(const QString &value);
    void SetComment(const QString &value);
    void SetVideoFormat(const QString &value);
    void SetFileType(const QString &value);
    void SetFrameRate(double value);
    void SetFrameSize(const QString &value);
    void SetWidth(int value);
    void SetHeight(int value);
    void SetAudioFormat(const QString &value);
    void SetFrequency(int value);
    void SetChannel(int value);
};

// A target loudness written as text ("-16"): LUFS from -40 to -5; nothing
// for anything else.
std::optional<double> LoudnessTarget(const QString &text);

// One kind: the collection of its <Profile> children.
class TXMLKindsType : public TXMLItemCollection<TXMLProfileType>
{
public:
    TXMLKindsType(TXMLDocumentRef document, QDomElement element);

    QString KindName() const;
    TXMLProfileType Profile(int index) const;
    void SetKindName(const QString &value);
};

// The catalogue root: the collection of its <Kinds> children.
class TXMLProfilesDefType : public TXMLItemCollection<TXMLKindsType>
{
public:
    TXMLProfilesDefType(TXMLDocumentRef document, QDomElement element);

    QString Version() const;
    TXMLKindsType Kinds(int index) const;
    void SetVersion(const QString &value);
};

// Reads and parses the catalogue at `path`. A missing, unreadable or
// malformed file, a document type declaration (the catalogue never needs
// one, and no entity of it is ever expanded) or a root other than
// <ProfilesDef> throws OrventoError naming the file and the reason.
TXMLProfilesDefType LoadProfilesDef(const QString &path);

// The first profile, of any kind in document order, whose Name equals
// `profileName` exactly; nothing when there is none.
std::optional<TXMLProfileType> FindProfile(const TXMLProfilesDefType &profiles, const QString &profileName);

// Where the program keeps its catalogue: ProgramDirectory() followed by
// "ConvertProfiles.xml".
QString ProfilesDefPath();

// The names of the profiles a file can be converted with, those of the kind
// "3GP", in document order: what the panel offers and what the command line
// accepts. Throws OrventoError as LoadProfilesDef does.
QStringList ConvertibleProfileNames(const QString &path = ProfilesDefPath());
