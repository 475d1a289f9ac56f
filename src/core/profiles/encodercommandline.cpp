#include "encodercommandline.h"

#include "base/commandline.h"
#include "convertprofiles.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace {
// The encoder takes an argument that starts with "-" as an option and one
// that starts with "name:" as a protocol. A full path does neither; a
// relative one is anchored with "./" so that it stays a plain file.
QString fileArgument(const QString &path)
{
    if (path.startsWith(u'/'))
        return QuoteCommandLineArgument(path);
    return QuoteCommandLineArgument(u"./"_s + path);
}

QString buildLine(const QString &input, const TXMLProfileType &profile, const QString &encoder,
    const TEncoderLineExtras &extras)
{
    // A value of the catalogue is the value of the option before it, and one
    // argument whatever it holds: "h263 -y" must not hand the encoder an
    // option of its own. A plain value stays as it is, so the usual lines
    // read as before.
    QString line = QuoteCommandLineArgument(encoder) + u' ';
    line += u" -i "_s + fileArgument(input);
    line += u" -vcodec "_s + QuoteCommandLineArgumentIfNeeded(profile.VideoFormat());
    line += u" -r "_s + QuoteCommandLineArgumentIfNeeded(FormatXMLDouble(profile.FrameRate()));
    line += u" -s "_s + QuoteCommandLineArgumentIfNeeded(profile.FrameSize());
    line += u" -acodec "_s + QuoteCommandLineArgumentIfNeeded(profile.AudioFormat());
    line += u" -ar "_s + QuoteCommandLineArgumentIfNeeded(QString::number(profile.Frequency()));
    line += u" -ac "_s + QuoteCommandLineArgumentIfNeeded(QString::number(profile.Channel()));
    for (const QString &argument : extras.ArgumentsBeforeOutput)
        line += u' ' + QuoteCommandLineArgumentIfNeeded(argument);
    line += u' ' + fileArgument(extras.Output.isEmpty() ? OutputPathFor(input) : extras.Output);
    return line;
}
} // namespace

QString OutputPathFor(const QString &input)
{
    const qsizetype separator = input.lastIndexOf(u'/');
    const qsizetype dot = input.lastIndexOf(u'.');
    const qsizetype stemLength = dot > separator ? dot : input.size();
    return input.left(stemLength) + u".3gp"_s;
}

QString BuildEncoderCommandLine(const QString &input, const QString &profileName, const QString &encoder)
{
    return BuildEncoderCommandLine(input, profileName, encoder, {});
}

QString BuildEncoderCommandLine(const QString &input, const QString &profileName, const QString &encoder,
    const TEncoderLineExtras &extras)
{
    if (input.isEmpty())
        return QString();
    const TXMLProfilesDefType profiles = LoadProfilesDef(ProfilesDefPath());
    const std::optional<TXMLProfileType> profile = FindProfile(profiles, profileName);
    if (!profile)
        return QString();
    return buildLine(input, *profile, encoder, extras);
}
