/*
 * Turns a command line into one result that says what to do: show help or the version, list
 * profiles, convert, open the window, or report a usage error. ParseProgramArguments answers help
 * and version first, makes the file paths absolute, and then takes one of two ways, with or
 * without --convert. The reading helpers return nothing on success and a finished usage error
 * otherwise, so the first complaint ends the work. Nothing is printed and the process is not ended
 * here; the caller gets the text and acts. The last three functions look at the raw arguments and
 * need neither the parser nor an application object.
 */
#include "programarguments.h"

#include "base/sizetext.h"
#include "core/filelist/fileitem.h"
#include "core/profiles/convertprofiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
const QString ProgramName = u"orvento"_s;
const QString Version = QStringLiteral(ORVENTO_VERSION);
const QString ExitCodesText
    = u"\nExit codes of --convert:\n"
      u"  0                 every file converted and checked\n"
      u"  1                 some file failed, was skipped, or was converted but could\n"
      u"                    not be checked (each is named with its reason on\n"
      u"                    standard error)\n"
      u"  2                 bad usage\n"
      u"  129, 130, 143     stopped by SIGHUP, SIGINT, SIGTERM (unfinished outputs\n"
      u"                    deleted)\n"_s;

// Resolves against the directory handed in, not the process's current one. From /home/a,
// "../b/./c.avi" becomes /home/b/c.avi; an absolute path is only cleaned. The disk is not asked
// whether the file exists.
QString absolutePath(const QString &path, const QString &workingDirectory)
{
    return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(path));
}

// The parser's own help names the executable as the running application
// calls it, or not at all before there is one; the usage line here is the
// same whichever way the program was started.
QString helpText(const QCommandLineParser &parser)
{
    const QString generated = parser.helpText();
    // Only the part from this heading on is kept, since the usage line and description are written
    // above it. If the heading is not found, as in translated help, the index is -1 and the clamp
    // to 0 keeps the whole generated text.
    const qsizetype options = generated.indexOf(u"Options:"_s);
    return u"Usage: "_s % ProgramName % u" [options] [--] [FILE...]\n       "_s % ProgramName
        % u" --convert [--profile NAME] [--jobs N] [--max-size SIZE] [--loudness LUFS]\n"_s
        % u"                         [--too-long fail|split|trim] [--start TIME] [--end TIME]\n"_s
        % u"                         [--quality-floor SCORE]\n"_s
        % u"                         [--overwrite|--skip-existing] [--json] [--] FILE|FOLDER...\n\n"_s
        % parser.applicationDescription() % u"\n\n"_s % generated.mid(std::max<qsizetype>(options, 0))
        % ExitCodesText;
}

TProgramArguments UsageError(const QString &message)
{
    // Starts from a fresh result, so files and options gathered before the error do not travel
    // with it.
    TProgramArguments result;
    result.Action = TProgramArguments::TAction::UsageError;
    result.Text = ProgramName % u": "_s % message % u" Try \""_s % ProgramName
        % u" --help\" for more information.\n"_s;
    return result;
}

// --jobs: a count of encoders, 0 for one per processor core.
std::optional<int> JobsOf(const QString &text)
{
    bool ok = false;
    // The whole text must be a number that fits an int: "", "4x" and "3000000000" all fail. A 0
    // passes through unchanged, and its meaning is left to whoever starts the encoders.
    const int jobs = text.toInt(&ok);
    if (!ok || jobs < 0)
        return std::nullopt;
    return jobs;
}
// A size in bytes as the encoder writes sizes: a number, whole or with a
// fraction, and a suffix: "k", "K", "M", "G" thousands (1000, 10^6, 10^9),
// with "i" their powers of 1024 ("300Ki" is 307200). Nothing for anything
// else, or for less than a byte.
std::optional<qint64> SizeOf(const QString &text)
{
    // The pattern allows no sign, space or exponent, and a fraction needs digits on both sides of
    // the point: "1.5M" matches, ".5M" and "1.M" do not. Being static, it is compiled once.
    static const QRegularExpression size(u"^(\\d+(?:\\.\\d+)?)([kKMG]i?)?$"_s);
    const QRegularExpressionMatch match = size.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString suffix = match.captured(2);
    const bool binary = suffix.endsWith(u'i');
    const double base = binary ? 1024 : 1000;
    int power = 0;
    // Only the thousand may be written in either case, hence toUpper for K alone. The pattern has
    // let through nothing but k, K, M and G, so what remains at the end is G.
    if (!suffix.isEmpty())
        power = suffix.front().toUpper() == u'K' ? 1 : suffix.front() == u'M' ? 2 : 3;
    // "1.5M" gives 1.5 * 1000^2 = 1500000 and "0.5Ki" gives 0.5 * 1024 = 512. Without a suffix the
    // power is 0 and the number is multiplied by 1. Rounding comes before the test below, so "0.4"
    // becomes 0 and is refused.
    const double bytes = std::round(match.captured(1).toDouble() * std::pow(base, power));
    // The upper bound must be tested while the value is still a double: converting one outside the
    // range of qint64 is undefined. Up to 1e15 a double also holds each whole number exactly.
    // Endless digits that overflow to infinity are refused here too.
    if (bytes < 1 || bytes > 1e15)
        return std::nullopt;
    return qint64(bytes);
}
} // namespace

namespace {
// The options the program knows.
struct TOptions
{
    QCommandLineOption Help { { u"h"_s, u"help"_s }, u"Displays this help."_s };
    QCommandLineOption Version { { u"v"_s, u"version"_s }, u"Displays the version."_s };
    QCommandLineOption Convert { u"convert"_s,
        u"Converts the files and folders given without a window, and ends. Needs no display."_s };
    QCommandLineOption Profile { u"profile"_s,
        u"With --convert: the profile to convert with (default: the first; see --list-profiles)."_s,
        u"NAME"_s };
    QCommandLineOption Jobs { u"jobs"_s,
        u"With --convert: how many encoders run at once (default 1; 0: one per processor core; at most 16)."_s,
        u"N"_s };
    QCommandLineOption MaxSize { u"max-size"_s,
        u"With --convert: fits every output under SIZE bytes, by two passes of the encoder; SIZE may end "
        u"in k, M, G (1000, 1000000, ...) or Ki, Mi, Gi (1024, 1048576, ...), as in 300k."_s,
        u"SIZE"_s };
    QCommandLineOption Loudness { u"loudness"_s,
        u"With --convert: brings the sound of every output to LUFS (EBU R128 integrated loudness, from -40 "
        u"to -5; -16 suits a phone's speaker), whatever the profile says."_s,
        u"LUFS"_s };
    QCommandLineOption TooLong { u"too-long"_s,
        u"With --convert: what to do with a clip too long for its size limit: fail (the default), split it "
        u"into parts that each fit (NAME (1 of N).3gp ...), or trim it to the start that fits."_s,
        u"fail|split|trim"_s };
    QCommandLineOption Start { u"start"_s,
        u"With --convert: converts each file from TIME on (seconds, m:ss or h:mm:ss)."_s, u"TIME"_s };
    QCommandLineOption End { u"end"_s, u"With --convert: converts each file up to TIME."_s, u"TIME"_s };
    QCommandLineOption QualityFloor { u"quality-floor"_s,
        u"With --convert: the picture score (0 to 1) under which an output counts as poor; 0.85 unless the "
        u"settings file says otherwise."_s,
        u"SCORE"_s };
    QCommandLineOption Overwrite { u"overwrite"_s, u"With --convert: replaces outputs that exist."_s };
    QCommandLineOption SkipExisting { u"skip-existing"_s,
        u"With --convert: skips files whose output exists. Without either option such a file fails."_s };
    QCommandLineOption Json { u"json"_s,
        u"With --convert: one JSON object per line on standard output for each event (started, progress, "
        u"converted, failed, skipped, stopped)."_s };
    QCommandLineOption ListProfiles { u"list-profiles"_s,
        u"Prints the names of the profiles, one a line."_s };

    // Those that only --convert takes.
    QList<QCommandLineOption> ConvertOnly() const
    {
        // This list serves twice: SetUp registers the options from it, and WithoutConvert refuses
        // them from it. An option for --convert that is missing here would be unknown to the
        // parser.
        return { Profile, Jobs, MaxSize, Loudness, TooLong, Start, End, QualityFloor, Overwrite, SkipExisting,
            Json };
    }
};

void SetUp(QCommandLineParser &parser, const TOptions &options)
{
    // "-help" is "--help", and "-style" is one unknown option, not five.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        u"Converts videos to 3GP files for mobile phones. The files given (and the files in the folders\n"
        u"given) are added to the list; when Orvento is already running, its window takes them. With\n"
        u"--convert they are converted without a window."_s);
    // Help and version are registered as ordinary options, because ParseProgramArguments answers
    // them itself. The order of these calls is the order in which the help lists the options.
    parser.addOption(options.Help);
    parser.addOption(options.Version);
    parser.addOption(options.Convert);
    for (const QCommandLineOption &option : options.ConvertOnly())
        parser.addOption(option);
    parser.addOption(options.ListProfiles);
    parser.addPositionalArgument(u"FILE"_s,
        u"A video file, or a folder whose files are added. Put \"--\" before names that begin with "
        u"\"-\"."_s,
        u"[FILE...]"_s);
}

// --too-long, --start and --end, into `options`; a usage error when they
// cannot be carried out.
std::optional<TProgramArguments> ReadClipOptions(
    const QCommandLineParser &parser, const TOptions &o, TConvertOptions &options)
{
    if (parser.isSet(o.TooLong)) {
        const std::optional<TTooLong> choice = TooLongFromName(parser.value(o.TooLong));
        if (!choice)
            return UsageError(
                u"--too-long needs fail, split or trim, not \"%1\"."_s.arg(parser.value(o.TooLong)));
        options.TooLong = *choice;
    }
    // With neither time given the range stays unset, which the rest of the program can tell from a
    // range that was asked for.
    if (!parser.isSet(o.Start) && !parser.isSet(o.End))
        return std::nullopt;
    TTimeRange range;
    // Both times go through one check, and `name` serves only the message. The end is optional and
    // comes into being when it is given, so "--start 10" alone leaves the range open.
    for (const auto &[option, name] :
        { std::pair { &o.Start, u"--start"_s }, std::pair { &o.End, u"--end"_s } }) {
        if (!parser.isSet(*option))
            continue;
        const std::optional<double> time = ParseDurationText(parser.value(*option));
        if (!time)
            return UsageError(u"%1 needs a time in seconds, m:ss or h:mm:ss, such as 1:30, not \"%2\"."_s.arg(
                name, parser.value(*option)));
        (option == &o.Start ? range.Start : range.End.emplace()) = *time;
    }
    // Compared after both are read, so their order on the command line does not matter. Equal
    // times are refused as an empty range: "--start 1:30 --end 90" names 90 seconds twice.
    if (range.End && *range.End <= range.Start)
        return UsageError(u"--end must come after --start."_s);
    options.Range = range;
    return std::nullopt;
}

// What --convert and its options ask for, into `result`; a usage error
// when they cannot be carried out.
std::optional<TProgramArguments> ReadConvertOptions(
    const QCommandLineParser &parser, const TOptions &o, TProgramArguments &result)
{
    // The options are written straight into the result. After an error it may be half filled,
    // which does no harm because the caller then returns the error in its place.
    TConvertOptions &options = result.Convert;
    if (parser.isSet(o.Profile)) {
        options.Profile = parser.value(o.Profile);
        // An option can be set and still be empty, as with "--profile=", so isSet alone does not
        // prove that a name was given.
        if (options.Profile.isEmpty())
            return UsageError(u"--profile needs the name of a profile."_s);
    }
    if (parser.isSet(o.Jobs)) {
        const std::optional<int> count = JobsOf(parser.value(o.Jobs));
        if (!count)
            return UsageError(
                u"--jobs needs a number of encoders (0: one per processor core), not \"%1\"."_s.arg(
                    parser.value(o.Jobs)));
        options.Jobs = *count;
    }
    if (parser.isSet(o.MaxSize)) {
        const std::optional<qint64> bytes = SizeOf(parser.value(o.MaxSize));
        if (!bytes)
            return UsageError(
                u"--max-size needs a size in bytes, such as 300000, 300k or 1M, not \"%1\"."_s.arg(
                    parser.value(o.MaxSize)));
        options.MaxFileSize = *bytes;
    }
    if (parser.isSet(o.Loudness)) {
        // Assigned before it is tested: an empty optional here means that the text was not an
        // accepted loudness, while an option not given leaves the field untouched.
        options.Loudness = LoudnessTarget(parser.value(o.Loudness));
        if (!options.Loudness)
            return UsageError(
                u"--loudness needs a loudness in LUFS from -40 to -5, such as -16, not \"%1\"."_s.arg(
                    parser.value(o.Loudness)));
    }
    // A complaint about the clip options is handed on as it is; they have written to the same
    // `options` as the rest.
    if (std::optional<TProgramArguments> error = ReadClipOptions(parser, o, options))
        return error;
    if (parser.isSet(o.QualityFloor)) {
        bool ok = false;
        const double floor = parser.value(o.QualityFloor).toDouble(&ok);
        if (!ok || !(floor >= 0 && floor <= 1))
            return UsageError(u"--quality-floor needs a score from 0 to 1, such as 0.85, not \"%1\"."_s.arg(
                parser.value(o.QualityFloor)));
        options.QualityFloor = floor;
    }
    // Tested before either is applied, or the branch order below would silently let --overwrite
    // win. With neither given, the field keeps its default.
    if (parser.isSet(o.Overwrite) && parser.isSet(o.SkipExisting))
        return UsageError(u"--overwrite and --skip-existing exclude each other."_s);
    if (parser.isSet(o.Overwrite))
        options.ExistingOutputs = TExistingOutput::Overwrite;
    else if (parser.isSet(o.SkipExisting))
        options.ExistingOutputs = TExistingOutput::Skip;
    options.Json = parser.isSet(o.Json);
    // Tested after the options, so a mistyped value is reported before missing files. Empty names
    // were dropped earlier, so --convert with only "" as its file ends here as well.
    if (result.Files.isEmpty())
        return UsageError(u"--convert needs files or folders to convert."_s);
    options.Paths = result.Files;
    // Set last: the action becomes Convert only when no test above has failed.
    result.Action = TProgramArguments::TAction::Convert;
    return std::nullopt;
}

// Without --convert: --list-profiles, or files for the window.
TProgramArguments WithoutConvert(
    const QCommandLineParser &parser, const TOptions &options, TProgramArguments result)
{
    if (parser.isSet(options.ListProfiles)) {
        if (!result.Files.isEmpty())
            return UsageError(u"--list-profiles takes neither files nor --convert."_s);
        result.Action = TProgramArguments::TAction::ListProfiles;
        return result;
    }
    // Without this loop "orvento --jobs 4 a.avi" would go on to the window and the 4 would be lost
    // without a word. The message uses the option's first name, here "jobs".
    for (const QCommandLineOption &option : options.ConvertOnly()) {
        if (parser.isSet(option))
            return UsageError(u"--%1 is an option of --convert."_s.arg(option.names().first()));
    }
    // The action is left at its default, and the files, possibly none, go along for the window.
    return result;
}
} // namespace

TProgramArguments ParseProgramArguments(const QStringList &arguments, const QString &workingDirectory)
{
    const TOptions options;
    QCommandLineParser parser;
    SetUp(parser, options);
    TProgramArguments result;
    // Unlike process(), parse() only reports failure and neither prints nor ends the program,
    // which leaves both to the caller. The error text is simplified because it may span lines,
    // while the usage message puts it on one.
    if (!parser.parse(arguments))
        return UsageError(parser.errorText().simplified());
    // Help, then version, is answered before anything else is checked, so "--convert --help" shows
    // the help although no files are given. An unknown option has already failed in the parse
    // above.
    if (parser.isSet(options.Help)) {
        result.Action = TProgramArguments::TAction::ShowHelp;
        result.Text = helpText(parser);
        return result;
    }
    if (parser.isSet(options.Version)) {
        result.Action = TProgramArguments::TAction::ShowVersion;
        result.Text = ProgramName % u' ' % Version % u'\n';
        return result;
    }
    for (const QString &path : parser.positionalArguments()) {
        // An empty argument, such as a quoted shell variable that is unset, would resolve to the
        // working directory itself and add that whole folder.
        if (!path.isEmpty())
            result.Files.append(absolutePath(path, workingDirectory));
    }
    if (!parser.isSet(options.Convert))
        return WithoutConvert(parser, options, result);
    // Asked here as well as in WithoutConvert, because that function is not reached once --convert
    // is set.
    if (parser.isSet(options.ListProfiles))
        return UsageError(u"--list-profiles takes neither files nor --convert."_s);
    if (const std::optional<TProgramArguments> error = ReadConvertOptions(parser, options, result))
        return *error;
    return result;
}

bool AsksForNoWindow(const QStringList &arguments)
{
    // Argument 0 is the program's own name. After "--" everything is a file name, so a file called
    // "--convert" does not count.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--"_s)
            return false;
        if (argument.startsWith(u'-') && !argument.startsWith(u"---"_s)) {
            // One or two dashes are accepted, as the parser does with long options, and anything
            // from "=" on is cut off: "-convert" and "--convert=x" both give "convert". The
            // comparison is exact, so "--converted" does not match.
            const QString name = argument.mid(argument.startsWith(u"--"_s) ? 2 : 1).section(u'=', 0, 0);
            if (name == u"convert"_s || name == u"list-profiles"_s)
                return true;
        }
    }
    return false;
}

bool GivesToolkitOption(const QStringList &arguments)
{
    // The options QGuiApplication and QApplication take out of argv.
    static const QStringList ToolkitOptions { u"platform"_s, u"platformpluginpath"_s, u"platformtheme"_s,
        u"plugin"_s, u"qmljsdebugger"_s, u"qwindowgeometry"_s, u"qwindowicon"_s, u"qwindowtitle"_s,
        u"reverse"_s, u"session"_s, u"display"_s, u"geometry"_s, u"title"_s, u"name"_s, u"visual"_s,
        u"ncols"_s, u"cmap"_s, u"im"_s, u"nograb"_s, u"dograb"_s, u"sync"_s, u"style"_s, u"stylesheet"_s,
        u"widgetcount"_s, u"testability"_s };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--"_s)
            return false;
        // A value standing apart from its option, like "fusion" after "-style", has no dash and is
        // passed over; the option before it has already matched.
        if (!argument.startsWith(u'-'))
            continue;
        // Cuts the name out as AsksForNoWindow does: "-style=fusion" and "--style" both give
        // "style". None of the names in the list is also an option of this program, so a match
        // cannot mean one of its own.
        const QString name = argument.mid(argument.startsWith(u"--"_s) ? 2 : 1).section(u'=', 0, 0);
        if (ToolkitOptions.contains(name))
            return true;
    }
    return false;
}

// Counts the arguments before the first "--", leaving that mark out. For "orvento -style fusion --
// -name.avi" argc is 5 and the answer is 3, so a toolkit given this count never sees the file name
// that looks like an option. Without "--" all arguments count.
int ToolkitArgumentCount(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return i;
    }
    return argc;
}
