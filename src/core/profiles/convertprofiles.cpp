/*
 * Gives typed access to a profile catalogue held as an XML tree. LoadProfilesDef parses a file and
 * checks its root; kinds and profiles are then walked as collections over that one shared
 * document. Each getter reads its element or attribute again at the call, so a value stored by a
 * setter shows in the next read. Setters change the tree in memory and write no file. Plain
 * numeric fields must be present, while optional ones take blank text as "not set" and throw on
 * text they cannot accept.
 */
#include "convertprofiles.h"

#include "base/orventoerror.h"
#include "base/programdir.h"
#include "xmlreader.h"

#include <QDir>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

QString TXMLProfileType::Name() const
{
    return childText(u"Name"_s);
}

QString TXMLProfileType::Description() const
{
    return childText(u"Description"_s);
}

QString TXMLProfileType::Comment() const
{
    return childText(u"Comment"_s);
}

QString TXMLProfileType::VideoFormat() const
{
    return childText(u"VideoFormat"_s);
}

QString TXMLProfileType::FileType() const
{
    return childText(u"FileType"_s);
}

double TXMLProfileType::FrameRate() const
{
    return childDouble(u"FrameRate"_s);
}

QString TXMLProfileType::FrameSize() const
{
    return childText(u"FrameSize"_s);
}

int TXMLProfileType::Width() const
{
    return childInteger(u"Width"_s);
}

int TXMLProfileType::Height() const
{
    return childInteger(u"Height"_s);
}

// Blank text gives 0, which can stand for "none" because a written "0" is refused along with
// negative numbers. A number too large for int, such as 3000000000, fails toInt and throws too.
int TXMLProfileType::MinVideoBitRate() const
{
    const QString text = childText(u"MinVideoBitRate"_s).trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value <= 0)
        throwConversionError(u"MinVideoBitRate"_s, text, u"a positive whole number of bits a second"_s);
    return value;
}

QSize TXMLProfileType::PictureSize() const
{
    // A picture that keeps its shape is padded to Width x Height, so FrameSize is not even read
    // for it.
    if (!KeepAspect()) {
        // At most five digits a side keep toInt from overflowing. "176x144" gives 176 and 144;
        // "176X144" or a size given by name does not match and falls through to Width and Height.
        static const QRegularExpression size(u"^\\s*(\\d{1,5})x(\\d{1,5})\\s*$"_s);
        const QRegularExpressionMatch match = size.match(FrameSize());
        if (match.hasMatch())
            return QSize(match.captured(1).toInt(), match.captured(2).toInt());
    }
    // Width and Height are read only on this path, so a stretched profile with a usable FrameSize
    // may lack them without failing.
    return QSize(Width(), Height());
}

QString TXMLProfileType::AudioFormat() const
{
    return childText(u"AudioFormat"_s);
}

int TXMLProfileType::Frequency() const
{
    return childInteger(u"Frequency"_s);
}

int TXMLProfileType::Channel() const
{
    return childInteger(u"Channel"_s);
}

// Read as 64 bits, so a limit beyond the range of int, such as 3000000000, is accepted.
qint64 TXMLProfileType::MaxFileSize() const
{
    const QString text = childText(u"MaxFileSize"_s).trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok || value <= 0)
        throwConversionError(u"MaxFileSize"_s, text, u"a positive whole number of bytes"_s);
    return value;
}

bool TXMLProfileType::KeepAspect() const
{
    const QString text = childText(u"KeepAspect"_s).trimmed();
    if (text.isEmpty() || text == u"0"_s || text.compare(u"false"_s, Qt::CaseInsensitive) == 0)
        return false;
    if (text == u"1"_s || text.compare(u"true"_s, Qt::CaseInsensitive) == 0)
        return true;
    // This call always throws, which is why no return follows it.
    throwConversionError(u"KeepAspect"_s, text, u"true or false"_s);
}

// Trimmed because the level is looked up by its text: " 10 " must read as "10", and blanks alone
// as no level.
QString TXMLProfileType::Level() const
{
    return childText(u"Level"_s).trimmed();
}

std::optional<double> TXMLProfileType::Loudness() const
{
    const QString text = childText(u"Loudness"_s).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // The range is checked in LoudnessTarget, so the catalogue accepts the same values as any
    // other caller of that function.
    const std::optional<double> value = LoudnessTarget(text);
    if (!value)
        throwConversionError(u"Loudness"_s, text, u"a loudness in LUFS from -40 to -5, such as -16"_s);
    return value;
}

std::optional<double> LoudnessTarget(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !(value >= -40 && value <= -5))
        return std::nullopt;
    return value;
}

// Only the sign and the form are checked here, not whether the codec has such a mode: "12200" is
// read, "12.2" throws.
int TXMLProfileType::AudioBitRate() const
{
    const QString text = childText(u"AudioBitRate"_s).trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value <= 0)
        throwConversionError(u"AudioBitRate"_s, text, u"a positive whole number of bits a second"_s);
    return value;
}

void TXMLProfileType::SetName(const QString &value)
{
    setChildText(u"Name"_s, value);
}

void TXMLProfileType::SetDescription(const QString &value)
{
    setChildText(u"Description"_s, value);
}

void TXMLProfileType::SetComment(const QString &value)
{
    setChildText(u"Comment"_s, value);
}

void TXMLProfileType::SetVideoFormat(const QString &value)
{
    setChildText(u"VideoFormat"_s, value);
}

void TXMLProfileType::SetFileType(const QString &value)
{
    setChildText(u"FileType"_s, value);
}

// Written with a "." whatever the locale, which is the form FrameRate() reads back.
void TXMLProfileType::SetFrameRate(double value)
{
    setChildText(u"FrameRate"_s, FormatXMLDouble(value));
}

void TXMLProfileType::SetFrameSize(const QString &value)
{
    setChildText(u"FrameSize"_s, value);
}

void TXMLProfileType::SetWidth(int value)
{
    setChildText(u"Width"_s, QString::number(value));
}

void TXMLProfileType::SetHeight(int value)
{
    setChildText(u"Height"_s, QString::number(value));
}

void TXMLProfileType::SetAudioFormat(const QString &value)
{
    setChildText(u"AudioFormat"_s, value);
}

void TXMLProfileType::SetFrequency(int value)
{
    setChildText(u"Frequency"_s, QString::number(value));
}

void TXMLProfileType::SetChannel(int value)
{
    setChildText(u"Channel"_s, QString::number(value));
}

// The tag given to the base decides which children count as items; elements of other names are
// passed over.
TXMLKindsType::TXMLKindsType(TXMLDocumentRef document, QDomElement element)
    : TXMLItemCollection(std::move(document), std::move(element), u"Profile"_s)
{ }

QString TXMLKindsType::KindName() const
{
    return attributeText(u"KindName"_s);
}

TXMLProfileType TXMLKindsType::Profile(int index) const
{
    return item(index);
}

void TXMLKindsType::SetKindName(const QString &value)
{
    setAttributeText(u"KindName"_s, value);
}

TXMLProfilesDefType::TXMLProfilesDefType(TXMLDocumentRef document, QDomElement element)
    : TXMLItemCollection(std::move(document), std::move(element), u"Kinds"_s)
{ }

QString TXMLProfilesDefType::Version() const
{
    return attributeText(u"version"_s);
}

TXMLKindsType TXMLProfilesDefType::Kinds(int index) const
{
    return item(index);
}

void TXMLProfilesDefType::SetVersion(const QString &value)
{
    setAttributeText(u"version"_s, value);
}

TXMLProfilesDefType LoadProfilesDef(const QString &path)
{
    TXMLDocumentRef document = ReadXMLDocument(path);
    // The root must be taken before the return statement moves `document` away.
    QDomElement root = document->Document.documentElement();
    // The comparison is case-sensitive, and a document without a root element has an empty tag
    // name, so it is refused here too.
    if (root.tagName() != u"ProfilesDef") {
        throw OrventoError(
            u"The file \"%1\" is not a profile catalogue: its root element is \"%2\", not \"ProfilesDef\"."_s
                .arg(QDir::toNativeSeparators(path), root.tagName()));
    }
    return TXMLProfilesDefType(std::move(document), std::move(root));
}

// No separator is added, so ProgramDirectory() has to end with one.
QString ProfilesDefPath()
{
    return ProgramDirectory() + u"ConvertProfiles.xml"_s;
}

QStringList ConvertibleProfileNames(const QString &path)
{
    const TXMLProfilesDefType catalogue = LoadProfilesDef(path);
    QStringList names;
    for (const TXMLKindsType &kind : catalogue.Items()) {
        // The match is exact, so giving a kind another KindName takes its profiles out of this
        // list.
        if (kind.KindName() != u"3GP"_s)
            continue;
        // Names are taken as they come: a duplicate is listed twice, and a Name that holds more
        // than text throws and ends the whole listing.
        for (const TXMLProfileType &profile : kind.Items())
            names.append(profile.Name());
    }
    return names;
}

// Kinds are not filtered here, unlike in ConvertibleProfileNames, so a name used in two kinds
// gives the profile of the earlier one. The result refers to the catalogue's own element: a setter
// called on it changes the catalogue.
std::optional<TXMLProfileType> FindProfile(const TXMLProfilesDefType &profiles, const QString &profileName)
{
    for (const TXMLKindsType &kind : profiles.Items()) {
        for (const TXMLProfileType &profile : kind.Items()) {
            // A missing Name reads as empty text, so an empty `profileName` finds the first
            // profile without a name.
            if (profile.Name() == profileName)
                return profile;
        }
    }
    return std::nullopt;
}
