#include "encodercommandline.h"

#include "base/commandline.h"
#include "base/orventoerror.h"
#include "codeclevel.h"
#include "convertprofiles.h"

#include <optional>
#include <QDir>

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

// The shape of one pixel of the encoder's output. H.263 fixes 12:11 for
// every frame size it takes, whatever the container says; any other codec
// writes the shape the filter sets, and square pixels are what players show
// best.
struct TPixelAspect
{
    int Width;
    int Height;
};

TPixelAspect pixelAspectOf(const QString &videoFormat)
{
    if (videoFormat == u"h263"_s)
        return { 12, 11 };
    return { 1, 1 };
}

// The filter chain of a profile that keeps the picture's shape: scale the
// picture (as shown: its sample aspect ratio counts, and the encoder has
// already turned it upright) to the largest size that fits the frame at the
// output's pixel shape, each side rounded to an even number, then centre it
// on black to the frame size and declare that pixel shape. Only numbers of
// the catalogue enter it, never a file name.
QString keepAspectFilter(const TXMLProfileType &profile)
{
    const int width = profile.Width();
    const int height = profile.Height();
    if (width < 2 || height < 2) {
        throw OrventoError(
            u"The profile \"%1\" keeps the picture's shape but its frame is %2x%3; its Width and Height "
            u"must be at least 2. Correct them in \"%4\"."_s.arg(profile.Name(), QString::number(width),
                QString::number(height), QDir::toNativeSeparators(ProfilesDefPath())));
    }
    const TPixelAspect pixel = pixelAspectOf(profile.VideoFormat());
    // Even bounds, so that rounding to even never leaves the frame.
    const QString evenWidth = QString::number(width - width % 2);
    const QString evenHeight = QString::number(height - height % 2);
    const QString pixelWidth = QString::number(pixel.Width);
    const QString pixelHeight = QString::number(pixel.Height);
    const QString scaledWidth = u"2*max(1,round(min(%1,%2*dar*%3/%4)/2))"_s.arg(
        evenWidth, QString::number(height), pixelHeight, pixelWidth);
    const QString scaledHeight = u"2*max(1,round(min(%1,%2*%3/%4/dar)/2))"_s.arg(
        evenHeight, QString::number(width), pixelWidth, pixelHeight);
    return u"scale=w='%1':h='%2',pad=%3:%4:(ow-iw)/2:(oh-ih)/2:black,setsar=%5/%6"_s.arg(
        scaledWidth, scaledHeight, QString::number(width), QString::number(height), pixelWidth, pixelHeight);
}

// The rate control and declaration of the profile's level, which the
// profile's picture must keep to; nothing for a profile without one.
QStringList levelArguments(const TXMLProfileType &profile)
{
    const QString name = profile.Level();
    if (name.isEmpty())
        return {};
    const std::optional<TCodecLevel> level = FindCodecLevel(profile.VideoFormat(), name);
    const QString catalogue = QDir::toNativeSeparators(ProfilesDefPath());
    if (!level) {
        throw OrventoError(u"The profile \"%1\" names the level \"%2\", which is no level of %3 that the "
                           u"program knows. Correct it in \"%4\"."_s.arg(
                               profile.Name(), name, profile.VideoFormat(), catalogue));
    }
    const QSize picture = profile.PictureSize();
    const QString breach = LevelPictureBreach(*level, picture.width(), picture.height(), profile.FrameRate());
    if (!breach.isEmpty()) {
        throw OrventoError(u"The profile \"%1\" is made for %2, but %3. Correct it in \"%4\"."_s.arg(
            profile.Name(), LevelText(*level), breach, catalogue));
    }
    return LevelArguments(*level);
}

QString buildLine(const QString &input, const TXMLProfileType &profile, const QString &encoder,
    const TEncoderLineExtras &extras)
{
    // A value of the catalogue is the value of the option before it, and one
    // argument whatever it holds: "h263 -y" must not hand the encoder an
    // option of its own. A plain value stays as it is, so the usual lines
    // read as before.
    QString line = QuoteCommandLineArgument(encoder) + u' ';
    for (const QString &option : extras.InputOptions)
        line += u' ' + QuoteCommandLineArgumentIfNeeded(option);
    line += u" -i "_s + fileArgument(input);
    for (const QString &more : extras.MoreInputs)
        line += u" -i "_s + fileArgument(more);
    line += u" -vcodec "_s + QuoteCommandLineArgumentIfNeeded(profile.VideoFormat());
    for (const QString &argument : PictureArgumentsOf(profile))
        line += u' ' + QuoteCommandLineArgumentIfNeeded(argument);
    for (const QString &argument : levelArguments(profile))
        line += u' ' + argument;
    line += u" -acodec "_s + QuoteCommandLineArgumentIfNeeded(profile.AudioFormat());
    line += u" -ar "_s + QuoteCommandLineArgumentIfNeeded(QString::number(profile.Frequency()));
    line += u" -ac "_s + QuoteCommandLineArgumentIfNeeded(QString::number(profile.Channel()));
    for (const QString &argument : extras.ArgumentsBeforeOutput)
        line += u' ' + QuoteCommandLineArgumentIfNeeded(argument);
    line += u' ' + fileArgument(extras.Output.isEmpty() ? OutputPathFor(input) : extras.Output);
    for (const QString &argument : extras.SecondOutput)
        line += u' ' + QuoteCommandLineArgumentIfNeeded(argument);
    return line;
}
} // namespace

QStringList PictureArgumentsOf(const TXMLProfileType &profile)
{
    QStringList arguments { u"-r"_s, FormatXMLDouble(profile.FrameRate()) };
    if (profile.KeepAspect())
        arguments << u"-vf"_s << keepAspectFilter(profile);
    else
        arguments << u"-s"_s << profile.FrameSize();
    return arguments;
}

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

QString BuildEncoderCommandLine(const QString &input, const TXMLProfileType &profile, const QString &encoder,
    const TEncoderLineExtras &extras)
{
    if (input.isEmpty())
        return QString();
    return buildLine(input, profile, encoder, extras);
}
