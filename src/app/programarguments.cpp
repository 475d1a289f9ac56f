#include "programarguments.h"

#include <cstring>
#include <QCommandLineParser>
#include <QDir>

using namespace Qt::StringLiterals;

namespace {
const QString ProgramName = u"orvento"_s;
const QString Version = QStringLiteral(ORVENTO_VERSION);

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
    const qsizetype firstLineEnd = generated.indexOf(u'\n');
    return u"Usage: "_s % ProgramName % u" [options] [--] [FILE...]\n"_s % parser.applicationDescription()
        % u'\n' % generated.mid(firstLineEnd + 1);
}
} // namespace

TProgramArguments ParseProgramArguments(const QStringList &arguments, const QString &workingDirectory)
{
    QCommandLineParser parser;
    // "-help" is "--help", and "-style" is one unknown option, not five.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        u"Converts videos to 3GP files for mobile phones. The files given (and the files in the folders "
        u"given) are added to the list; when Orvento is already running, its window takes them."_s);
    const QCommandLineOption help({ u"h"_s, u"help"_s }, u"Displays this help."_s);
    const QCommandLineOption version({ u"v"_s, u"version"_s }, u"Displays the version."_s);
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(u"FILE"_s,
        u"A video file, or a folder whose files are added. Put \"--\" before names that begin with "
        u"\"-\"."_s,
        u"[FILE...]"_s);

    TProgramArguments result;
    if (!parser.parse(arguments)) {
        result.Action = TProgramArguments::TAction::UsageError;
        result.Text = ProgramName % u": "_s % parser.errorText().simplified() % u" Try \""_s % ProgramName
            % u" --help\" for more information.\n"_s;
        return result;
    }
    if (parser.isSet(help)) {
        result.Action = TProgramArguments::TAction::ShowHelp;
        result.Text = helpText(parser);
        return result;
    }
    if (parser.isSet(version)) {
        result.Action = TProgramArguments::TAction::ShowVersion;
        result.Text = ProgramName % u' ' % Version % u'\n';
        return result;
    }
    const QStringList paths = parser.positionalArguments();
    for (const QString &path : paths) {
        if (!path.isEmpty())
            result.Files.append(absolutePath(path, workingDirectory));
    }
    return result;
}

int ToolkitArgumentCount(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return i;
    }
    return argc;
}
