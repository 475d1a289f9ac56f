/*
 * Finds out whether a profile's video and sound formats can be made here by running the encoder
 * and, for AMR-NB sound, the helper. ProfileUnavailable leads: it runs the encoder once, has
 * EncodableNames turn the printed table into a set of names, and looks the profile's formats up
 * there. The answers sit in one process-wide table keyed by the encoder's path as given, with no
 * lock, until ForgetEncoderAbilities empties it.
 */
#include "encoderabilities.h"

#include "base/programdir.h"
#include "core/profiles/convertprofiles.h"

#include <optional>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
// How long a program may take to say what it can do.
constexpr int AskTimeoutMs = 10000;

QString &HelperOverride()
{
    static QString path;
    return path;
}

struct TAbilities
{
    // Set even when the asking failed, as an empty Encoders alone cannot tell a failure from a
    // question not yet put; otherwise an encoder that hangs would cost the full wait for each
    // profile.
    bool Asked = false;
    // Nothing: the encoder could not be asked, or printed no list it reads;
    // then it is not doubted.
    std::optional<QSet<QString>> Encoders;
    // The elements GStreamer lacks for AMR-NB; nothing: not asked yet.
    std::optional<QStringList> AmrMissing;
};

QHash<QString, TAbilities> &Known()
{
    static QHash<QString, TAbilities> known;
    return known;
}

// What `program` prints on its standard output for `arguments`; nothing
// when it cannot run.
std::optional<QByteArray> Ask(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    // A program that reads its input meets the end at once instead of waiting for keys.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // False also when the program did not start; the kill then has nothing to end. After a timeout
    // the second wait lets the killed process end before QProcess is destroyed.
    if (!process.waitForFinished(AskTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

// The Debian packages that hold GStreamer's elements of the AMR-NB helper.
QStringList PackagesOf(const QStringList &elements)
{
    static const QHash<QString, QString> packages {
        { u"amrnbenc"_s, u"gstreamer1.0-plugins-ugly"_s },
        { u"wavparse"_s, u"gstreamer1.0-plugins-good"_s },
        { u"3gppmux"_s, u"gstreamer1.0-plugins-good"_s },
        { u"audioconvert"_s, u"gstreamer1.0-plugins-base"_s },
        { u"audioresample"_s, u"gstreamer1.0-plugins-base"_s },
    };
    QStringList found;
    for (const QString &element : elements) {
        // An element outside the table is put down to GStreamer's core package. Packages are named
        // once: wavparse and 3gppmux together give one entry.
        const QString package = packages.value(element, u"libgstreamer1.0-0"_s);
        if (!found.contains(package))
            found.append(package);
    }
    return found;
}

const QStringList &AmrMissing(TAbilities &abilities)
{
    if (!abilities.AmrMissing) {
        int code = 0;
        const std::optional<QByteArray> said = Ask(AmrHelperPath(), { u"--check"_s }, &code);
        // The helper's own name in the list marks that it could not run; ProfileUnavailable looks
        // for it.
        if (!said)
            abilities.AmrMissing = QStringList { u"orvento-amrnb"_s };
        else if (code == 0)
            abilities.AmrMissing = QStringList();
        else
            abilities.AmrMissing = QString::fromLocal8Bit(*said).split(u'\n', Qt::SkipEmptyParts);
    }
    return *abilities.AmrMissing;
}
} // namespace

QString AmrHelperPath()
{
    const QString &path = HelperOverride();
    return path.isEmpty() ? ProgramDirectory() + u"orvento-amrnb"_s : path;
}

void SetAmrHelperPath(const QString &path)
{
    // Answers already kept do not change with the path; ForgetEncoderAbilities makes them be asked
    // anew.
    HelperOverride() = path;
}

std::optional<QSet<QString>> EncodableNames(const QByteArray &listing)
{
    static const QRegularExpression encoders(u"\\(encoders: ([^)]*)\\)"_s);
    QSet<QString> names;
    bool inList = false;
    for (const QByteArray &line : listing.split('\n')) {
        const QString text = QString::fromLatin1(line).trimmed();
        if (text.startsWith(u"------"_s)) {
            inList = true;
            continue;
        }
        // Each line: the flags ("DEV.L."), the codec's name, what it is, and
        // the encoders' names where they differ from the codec's.
        const QStringList fields = text.simplified().split(u' ');
        // Lines above the dashes explain the flags and are passed over. "DEV.L. h264 H.264
        // (encoders: libx264 libx264rgb )" has E second, so it adds h264, libx264 and libx264rgb.
        if (!inList || fields.size() < 2 || fields.first().size() != 6 || fields.first().at(1) != u'E')
            continue;
        names.insert(fields.at(1));
        const QRegularExpressionMatch match = encoders.match(text);
        if (match.hasMatch()) {
            const QStringList more = match.captured(1).split(u' ', Qt::SkipEmptyParts);
            names.unite(QSet<QString>(more.begin(), more.end()));
        }
    }
    // No table differs from a table without encoders: an empty set would refuse every format.
    if (!inList)
        return std::nullopt;
    return names;
}

QString ProfileUnavailable(const QString &encoder, const TXMLProfileType &profile)
{
    // The reference holds because nothing is added to the table before the return; a growing QHash
    // may move its values.
    TAbilities &abilities = Known()[encoder];
    if (!abilities.Asked) {
        const std::optional<QByteArray> listing = Ask(encoder, { u"-hide_banner"_s, u"-codecs"_s });
        abilities.Encoders = listing ? EncodableNames(*listing) : std::nullopt;
        abilities.Asked = true;
    }
    const QString program = QFileInfo(encoder).fileName().toLower();
    const QString video = profile.VideoFormat();
    if (abilities.Encoders && !abilities.Encoders->contains(video))
        return u"this %1 has no %2 encoder"_s.arg(program, video);
    const QString audio = profile.AudioFormat();
    // Settled before the encoder's list is consulted for sound, since the helper does this
    // encoding.
    if (audio == u"amr_nb"_s) {
        const QStringList &missing = AmrMissing(abilities);
        // Must come before the package message, which would take the mark for a GStreamer element.
        if (missing.contains(u"orvento-amrnb"_s))
            return u"the program's AMR-NB helper \"%1\" cannot run"_s.arg(AmrHelperPath());
        if (!missing.isEmpty()) {
            return u"GStreamer has no %1 here (install %2)"_s.arg(
                missing.join(u", "_s), PackagesOf(missing).join(u", "_s));
        }
        return QString();
    }
    if (abilities.Encoders && !abilities.Encoders->contains(audio))
        return u"this %1 has no %2 encoder"_s.arg(program, audio);
    return QString();
}

QString ProfileUnavailableText(const QString &profile, const QString &missing)
{
    return u"the profile \"%1\" cannot be used here: %2"_s.arg(profile, missing);
}

void ForgetEncoderAbilities()
{
    Known().clear();
}
