// The program's command line as the argument unit reads it: which paths go
// into the list, what is an option, and what Qt's application object is
// given to read.
#include "app/programarguments.h"
#include "core/filelist/fileitem.h"

#include <optional>
#include <QTest>
#include <tuple>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

using TAction = TProgramArguments::TAction;
// Test tables store their cells by meta type, so both enums are declared to Qt before a column or
// a QFETCH uses them. The macro has to stand outside any namespace, hence its place above the
// unnamed one.
Q_DECLARE_METATYPE(TAction)
Q_DECLARE_METATYPE(TExistingOutput)

namespace {
// Not a real folder: making a path absolute looks at names only.
const QString WorkingDirectory = u"/home/user/my videos"_s;

// Joins the two as plain text and cleans nothing: "a.avi" gives "/home/user/my videos/a.avi",
// while "../b" would keep its dots. It therefore only serves as the expected value for names
// without dot parts or a closing slash; rows that have those spell out their result.
QString inWorkingDirectory(const QString &name)
{
    return WorkingDirectory + u'/' + name;
}
} // namespace

// Tests come in pairs: Qt Test fills a table from the slot whose name ends in _data and runs its
// partner once for each row. The tests hand ready-made argument lists to the parser and look only
// at what it returns, so no program is started and no file has to exist. A failed check leaves the
// slot at once, which is why the action is compared first and the fields that depend on it after.
class TestProgramArguments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The files column is compared for each row, so an empty list there is a demand too: a line
    // that ends in help, version or an error must hand over no files, even when it named some.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<TAction>("action");
        QTest::addColumn<QStringList>("files");

        QTest::newRow("nothing") << QStringList() << TAction::Run << QStringList();
        QTest::newRow("absolute file")
            << QStringList { u"/media/a.avi"_s } << TAction::Run << QStringList { u"/media/a.avi"_s };
        QTest::newRow("relative file")
            << QStringList { u"a.avi"_s } << TAction::Run << QStringList { inWorkingDirectory(u"a.avi"_s) };
        // The parser has to clean the joined path by name alone: ".." removes "my videos", "."
        // vanishes, and "/home/user/clips/b.wmv" is left.
        QTest::newRow("relative with dots") << QStringList { u"../clips/./b.wmv"_s } << TAction::Run
                                            << QStringList { u"/home/user/clips/b.wmv"_s };
        // A closing slash is dropped, and "." becomes the working directory itself, without "/."
        // at its end.
        QTest::newRow("folder keeps its name") << QStringList { u"/media/holiday/"_s, u"."_s } << TAction::Run
                                               << QStringList { u"/media/holiday"_s, WorkingDirectory };
        // The parser must neither sort nor merge: "c.mpg" is given twice and has to come back in
        // both places, around the absolute path.
        QTest::newRow("order kept, duplicates kept")
            << QStringList { u"c.mpg"_s, u"/media/a.avi"_s, u"c.mpg"_s } << TAction::Run
            << QStringList { inWorkingDirectory(u"c.mpg"_s), u"/media/a.avi"_s,
                   inWorkingDirectory(u"c.mpg"_s) };
        // An empty argument joined to the working directory would name that folder itself, so it
        // has to be dropped before paths are made absolute. The row has one on each side of the
        // real file.
        QTest::newRow("empty arguments name nothing") << QStringList { QString(), u"a.avi"_s,
            QString() } << TAction::Run << QStringList { inWorkingDirectory(u"a.avi"_s) };
        // A single dash has no letter after it, so it counts as a file name and not as an unknown
        // option or as standard input.
        QTest::newRow("dash alone is a name")
            << QStringList { u"-"_s } << TAction::Run << QStringList { inWorkingDirectory(u"-"_s) };

        // After "--" everything is a path: options, Qt's options, "--" itself.
        QTest::newRow("leading dash after --") << QStringList { u"--"_s, u"-name.avi"_s } << TAction::Run
                                               << QStringList { inWorkingDirectory(u"-name.avi"_s) };
        // The file before "--" is kept and stays first. Behind it even "--help" is a path, so the
        // action remains Run, and an unknown "--bogus" causes no error.
        QTest::newRow("options after --")
            << QStringList { u"a.avi"_s, u"--"_s, u"--help"_s, u"-v"_s, u"--bogus"_s } << TAction::Run
            << QStringList { inWorkingDirectory(u"a.avi"_s), inWorkingDirectory(u"--help"_s),
                   inWorkingDirectory(u"-v"_s), inWorkingDirectory(u"--bogus"_s) };
        QTest::newRow("Qt's options after --")
            << QStringList { u"--"_s, u"-style"_s, u"fusion"_s, u"-platform"_s } << TAction::Run
            << QStringList { inWorkingDirectory(u"-style"_s), inWorkingDirectory(u"fusion"_s),
                   inWorkingDirectory(u"-platform"_s) };
        // Only the first "--" is used up as the separator; the next one is already a path and
        // lands in the list.
        QTest::newRow("second -- is a name") << QStringList { u"--"_s, u"--"_s } << TAction::Run
                                             << QStringList { inWorkingDirectory(u"--"_s) };

        // Each name would be damaged by a different kind of careless handling: splitting or
        // expanding as a shell does, cutting at the line break, a narrow character set, trimming
        // the outer blanks, or filling in "%1" as a placeholder. None starts with a dash, so the
        // same names can be used before and after "--".
        const QStringList hostile { u"quote\".avi"_s, u"$(touch x).avi"_s, u"new\nline.avi"_s,
            u"видео ü.avi"_s, u"it's;rm -rf ~.avi"_s, u"back\\slash.avi"_s, u"  spaced  .avi"_s, u"*.avi"_s,
            u"%1 %F.avi"_s };
        QStringList hostileAbsolute;
        for (const QString &name : hostile)
            hostileAbsolute.append(inWorkingDirectory(name));
        QTest::newRow("hostile names") << hostile << TAction::Run << hostileAbsolute;
        // The expected list is that of the row above: the separator itself must disappear and
        // change nothing else.
        QTest::newRow("hostile names after --")
            << (QStringList { u"--"_s } + hostile) << TAction::Run << hostileAbsolute;

        QTest::newRow("--help") << QStringList { u"--help"_s } << TAction::ShowHelp << QStringList();
        QTest::newRow("-h") << QStringList { u"-h"_s } << TAction::ShowHelp << QStringList();
        QTest::newRow("-help") << QStringList { u"-help"_s } << TAction::ShowHelp << QStringList();
        // Help wins over files wherever it stands; "a.avi" is dropped from the result.
        QTest::newRow("help after files")
            << QStringList { u"a.avi"_s, u"--help"_s } << TAction::ShowHelp << QStringList();
        QTest::newRow("--version") << QStringList { u"--version"_s } << TAction::ShowVersion << QStringList();
        QTest::newRow("-v") << QStringList { u"-v"_s } << TAction::ShowVersion << QStringList();

        QTest::newRow("unknown option")
            << QStringList { u"--bogus"_s } << TAction::UsageError << QStringList();
        QTest::newRow("unknown short option")
            << QStringList { u"-x"_s, u"a.avi"_s } << TAction::UsageError << QStringList();
        // The parser gets the raw list here, with no application object having taken out Qt's own
        // options first, so "-style" is as unknown to it as "--bogus".
        QTest::newRow("Qt's option before --")
            << QStringList { u"-style"_s, u"fusion"_s } << TAction::UsageError << QStringList();
        // An error outranks help: a line with an unknown option is refused even when it also asks
        // for the help text.
        QTest::newRow("unknown beside help")
            << QStringList { u"--help"_s, u"--bogus"_s } << TAction::UsageError << QStringList();
        // "--help" is a plain switch, so giving it a value is an error and does not show the help.
        QTest::newRow("help with a value")
            << QStringList { u"--help=yes"_s } << TAction::UsageError << QStringList();
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(TAction, action);
        QFETCH(QStringList, files);
        // The first entry stands for the program's own name, as in argv. No expected list contains
        // it, so this also checks that the parser skips it.
        const TProgramArguments parsed
            = ParseProgramArguments(QStringList { u"/usr/bin/orvento"_s } + arguments, WorkingDirectory);
        QCOMPARE(parsed.Action, action);
        QCOMPARE(parsed.Files, files);
        // What the text must hold depends on the action: nothing for a plain start, the whole
        // output for help and version, and a single line for an error.
        switch (action) {
        case TAction::Run:
            QVERIFY(parsed.Text.isEmpty());
            break;
        case TAction::ShowHelp:
            QVERIFY2(parsed.Text.startsWith(u"Usage: orvento [options] [--] [FILE...]\n"_s),
                qPrintable(parsed.Text));
            for (const QString &option : { u"--help"_s, u"--version"_s, u"--convert"_s, u"--list-profiles"_s,
                     u"--skip-existing"_s, u"Exit codes"_s })
                QVERIFY2(parsed.Text.contains(option), qPrintable(option));
            // Said once, and no line wider than a terminal.
            QCOMPARE(parsed.Text.count(u"Converts videos"_s), 1);
            // The text ends in a line break, so the last piece of the split is empty and passes
            // the width check without harm.
            for (const QString &line : parsed.Text.split(u'\n'))
                QVERIFY2(line.size() <= 120, qPrintable(line));
            QVERIFY(!parsed.Text.contains(u"<executable_name>"_s));
            QVERIFY(parsed.Text.endsWith(u'\n'));
            break;
        case TAction::ShowVersion:
            // The whole output is compared, version number and line break included, so a change of
            // the program's version has to be made here as well.
            QCOMPARE(parsed.Text, u"orvento 1.0\n"_s);
            break;
        case TAction::UsageError:
            QVERIFY2(parsed.Text.startsWith(u"orvento: "_s), qPrintable(parsed.Text));
            QVERIFY2(parsed.Text.contains(u"--help"_s), qPrintable(parsed.Text));
            // One line break in all, together with the check that the text ends in one, proves
            // that the message is exactly one line.
            QCOMPARE(parsed.Text.count(u'\n'), 1);
            QVERIFY(parsed.Text.endsWith(u'\n'));
            break;
        // The two actions are named instead of being left to a default, so that a compiler can
        // still warn when the enum gains a value this switch lacks. Their rows belong to the other
        // tests; one placed in this table fails.
        case TAction::Convert:
        case TAction::ListProfiles:
            QFAIL("rows of the plain start only");
        }
    }

    // --convert and its options: what a valid line asks for, and the one
    // line that says what is wrong with one that is not.
    void convertOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<TAction>("action");
        // Convert: profile, jobs, existing outputs, json; UsageError: a part
        // of the message.
        QTest::addColumn<QString>("profile");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<TExistingOutput>("existing");
        QTest::addColumn<bool>("json");
        QTest::addColumn<QString>("error");
        // Both helpers return the same seven types in the order of the columns, which lets valid
        // and refused lines share one list. A valid line gets an empty error.
        const auto convert = [](const QStringList &arguments, const QString &profile, int jobs,
                                 TExistingOutput existing, bool json) {
            return std::tuple { arguments, TAction::Convert, profile, jobs, existing, json, QString() };
        };
        // The profile, jobs, existing and json values are fillers: the test returns after checking
        // the message of a refused line and does not compare them.
        const auto refused = [](const QStringList &arguments, const QString &error) {
            return std::tuple { arguments, TAction::UsageError, QString(), 1, TExistingOutput::Refuse, false,
                error };
        };
        // Each valid line names "a.avi" and no other file, because the test compares the paths
        // with that one fixed entry; a new valid row has to do the same. Options may stand in any
        // order, as "values with =" shows with "--convert" at the end. A job count of 0 and one of
        // 999 both pass through unchanged, while "-1" and "abc" are refused and quoted. An empty
        // file argument is dropped first, so a line with nothing else fails for want of files.
        const std::vector<std::pair<const char *,
            std::tuple<QStringList, TAction, QString, int, TExistingOutput, bool, QString>>>
            rows {
                { "defaults",
                    convert({ u"--convert"_s, u"a.avi"_s }, QString(), 1, TExistingOutput::Refuse, false) },
                { "every option",
                    convert({ u"--convert"_s, u"--profile"_s, u"QCIF 3GP"_s, u"--jobs"_s, u"3"_s,
                                u"--overwrite"_s, u"--json"_s, u"a.avi"_s },
                        u"QCIF 3GP"_s, 3, TExistingOutput::Overwrite, true) },
                { "values with =",
                    convert({ u"--profile=Q V"_s, u"--jobs=0"_s, u"--skip-existing"_s, u"a.avi"_s,
                                u"--convert"_s },
                        u"Q V"_s, 0, TExistingOutput::Skip, false) },
                { "single dash words",
                    convert({ u"-convert"_s, u"-json"_s, u"a.avi"_s }, QString(), 1, TExistingOutput::Refuse,
                        true) },
                { "many jobs are the setting's to cap",
                    convert({ u"--convert"_s, u"--jobs"_s, u"999"_s, u"a.avi"_s }, QString(), 999,
                        TExistingOutput::Refuse, false) },
                { "no files", refused({ u"--convert"_s }, u"needs files"_s) },
                { "empty file argument only", refused({ u"--convert"_s, QString() }, u"needs files"_s) },
                { "profile without value",
                    refused({ u"--convert"_s, u"a.avi"_s, u"--profile"_s }, u"profile"_s) },
                { "empty profile",
                    refused({ u"--convert"_s, u"--profile="_s, u"a.avi"_s }, u"--profile needs"_s) },
                { "jobs not a number",
                    refused({ u"--convert"_s, u"--jobs"_s, u"abc"_s, u"a.avi"_s }, u"\"abc\""_s) },
                { "negative jobs", refused({ u"--convert"_s, u"--jobs=-1"_s, u"a.avi"_s }, u"\"-1\""_s) },
                { "jobs without value", refused({ u"--convert"_s, u"a.avi"_s, u"--jobs"_s }, u"jobs"_s) },
                { "both existing choices",
                    refused({ u"--convert"_s, u"--overwrite"_s, u"--skip-existing"_s, u"a.avi"_s },
                        u"exclude"_s) },
                { "option of --convert alone",
                    refused({ u"--json"_s, u"a.avi"_s }, u"--json is an option of --convert"_s) },
                { "profile alone",
                    refused({ u"--profile"_s, u"X"_s }, u"--profile is an option of --convert"_s) },
                { "unknown option", refused({ u"--convert"_s, u"--bogus"_s, u"a.avi"_s }, u"'bogus'"_s) },
                { "list with files", refused({ u"--list-profiles"_s, u"a.avi"_s }, u"--list-profiles"_s) },
                { "list with convert",
                    refused({ u"--list-profiles"_s, u"--convert"_s, u"a.avi"_s }, u"--list-profiles"_s) },
            };
        for (const auto &[name, row] : rows) {
            const auto &[arguments, action, profile, jobs, existing, json, error] = row;
            // The cells must follow the order in which the columns were added, since Qt Test
            // matches them by position and checks their types.
            QTest::newRow(name) << arguments << action << profile << jobs << existing << json << error;
        }
    }
    // Refused lines are excused from the no-window check, because one such as "--json a.avi" is
    // wrong for the very reason that it lacks "--convert".
    void convertOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(TAction, action);
        QFETCH(QString, profile);
        QFETCH(int, jobs);
        QFETCH(TExistingOutput, existing);
        QFETCH(bool, json);
        QFETCH(QString, error);
        const TProgramArguments parsed
            = ParseProgramArguments(QStringList { u"orvento"_s } + arguments, WorkingDirectory);
        QCOMPARE(parsed.Action, action);
        // Every line here asks for work without a window, so the window's
        // start never runs for it.
        QVERIFY(AsksForNoWindow(QStringList { u"orvento"_s } + arguments) || action == TAction::UsageError);
        if (action == TAction::UsageError) {
            QVERIFY2(parsed.Text.contains(error), qPrintable(parsed.Text));
            QVERIFY2(parsed.Text.contains(u"--help"_s), qPrintable(parsed.Text));
            QCOMPARE(parsed.Text.count(u'\n'), 1);
            return;
        }
        QCOMPARE(parsed.Convert.Profile, profile);
        QCOMPARE(parsed.Convert.Jobs, jobs);
        QCOMPARE(parsed.Convert.ExistingOutputs, existing);
        QCOMPARE(parsed.Convert.Json, json);
        QCOMPARE(parsed.Convert.Paths, QStringList { inWorkingDirectory(u"a.avi"_s) });
    }

    // --max-size in bytes or with the encoder's suffixes; anything else is
    // a usage error that quotes it. 0 stands for a refusal in the table.
    void maxSize_data()
    {
        // Suffixes without "i" count in thousands and those with it in 1024s: "300k" is 300 x 1000
        // = 300000, "300Ki" is 300 x 1024 = 307200, and "2Mi" is 2 x 1024 x 1024 = 2097152. Only
        // the k may be written in either case; "1m" is refused where "1M" is taken.
        QTest::addColumn<QString>("size");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("bytes") << u"300000"_s << qint64(300000);
        QTest::newRow("k") << u"300k"_s << qint64(300000);
        QTest::newRow("K") << u"600K"_s << qint64(600000);
        QTest::newRow("Ki") << u"300Ki"_s << qint64(307200);
        QTest::newRow("M") << u"1M"_s << qint64(1000000);
        QTest::newRow("fraction of M") << u"1.5M"_s << qint64(1500000);
        QTest::newRow("Mi") << u"2Mi"_s << qint64(2097152);
        QTest::newRow("G") << u"1G"_s << qint64(1000000000);
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("zero") << u"0"_s << qint64(0);
        QTest::newRow("negative") << u"-300k"_s << qint64(0);
        QTest::newRow("unknown suffix") << u"300x"_s << qint64(0);
        QTest::newRow("m is not M") << u"1m"_s << qint64(0);
        QTest::newRow("word") << u"small"_s << qint64(0);
        QTest::newRow("blank inside") << u"300 k"_s << qint64(0);
    }
    void maxSize()
    {
        QFETCH(QString, size);
        QFETCH(qint64, bytes);
        // The size is an argument of its own here, not joined with "=". So "-300k" has to be taken
        // as the option's value despite its dash, and an empty size must be refused as a value and
        // not skipped like an empty file name.
        const TProgramArguments parsed = ParseProgramArguments(
            { u"orvento"_s, u"--convert"_s, u"--max-size"_s, size, u"a.avi"_s }, WorkingDirectory);
        if (bytes == 0) {
            QCOMPARE(parsed.Action, TAction::UsageError);
            QVERIFY2(parsed.Text.contains(u"--max-size"_s) && parsed.Text.contains(u'"' + size + u'"'),
                qPrintable(parsed.Text));
            return;
        }
        QCOMPARE(parsed.Action, TAction::Convert);
        QCOMPARE(parsed.Convert.MaxFileSize, bytes);
    }

    // --loudness in LUFS from -40 to -5; anything else is a usage error that
    // quotes it. Without the option the profiles decide.
    void loudness_data()
    {
        // An empty loudness appears both in the row without the option and in the refused rows, so
        // the accepted column is needed to tell them apart. Both ends of the range belong to it:
        // -40 and -5 pass, -41 and 0 do not.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<std::optional<double>>("lufs");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("none") << QStringList() << std::optional<double>() << true;
        QTest::newRow("phone") << QStringList { u"--loudness"_s, u"-16"_s } << std::optional<double>(-16)
                               << true;
        QTest::newRow("equals sign, fraction")
            << QStringList { u"--loudness=-23.5"_s } << std::optional<double>(-23.5) << true;
        QTest::newRow("lowest") << QStringList { u"--loudness=-40"_s } << std::optional<double>(-40) << true;
        QTest::newRow("highest") << QStringList { u"--loudness=-5"_s } << std::optional<double>(-5) << true;
        QTest::newRow("too quiet") << QStringList { u"--loudness=-41"_s } << std::optional<double>() << false;
        QTest::newRow("too loud") << QStringList { u"--loudness=0"_s } << std::optional<double>() << false;
        QTest::newRow("a word") << QStringList { u"--loudness=loud"_s } << std::optional<double>() << false;
        QTest::newRow("a unit") << QStringList { u"--loudness=-16LUFS"_s } << std::optional<double>()
                                << false;
        // Number parsers commonly read "nan" as a valid double, and it compares false with both
        // limits. A check that only asks whether the value is below -40 or above -5 would let it
        // through.
        QTest::newRow("not a number")
            << QStringList { u"--loudness=nan"_s } << std::optional<double>() << false;
    }
    void loudness()
    {
        QFETCH(QStringList, options);
        QFETCH(std::optional<double>, lufs);
        QFETCH(bool, accepted);
        const TProgramArguments parsed = ParseProgramArguments(
            QStringList { u"orvento"_s, u"--convert"_s } + options + QStringList { u"a.avi"_s },
            WorkingDirectory);
        if (!accepted) {
            QCOMPARE(parsed.Action, TAction::UsageError);
            // Takes everything after the first "=", so "--loudness=-41" gives "-41". Refused rows
            // must therefore use the form with "="; with the value as a separate argument this
            // would be empty and the check for the quoted value would look for the wrong text.
            const QString given = options.constFirst().section(u'=', 1);
            QVERIFY2(parsed.Text.contains(u"--loudness needs a loudness in LUFS from -40 to -5"_s)
                    && parsed.Text.contains(u'"' + given + u'"'),
                qPrintable(parsed.Text));
            return;
        }
        QCOMPARE(parsed.Action, TAction::Convert);
        // Two optionals are equal when both are empty or both hold equal values, so the row
        // without the option also proves that no default was filled in.
        QCOMPARE(parsed.Convert.Loudness, lufs);
    }

    // --quality-floor: a score from 0 to 1; anything else is a usage error
    // that quotes it. Without the option the settings decide.
    void qualityFloor_data()
    {
        // A null text means the option is not given at all. A text with an empty floor beside it
        // marks a refusal, so this table needs no further column for that.
        QTest::addColumn<QString>("given");
        QTest::addColumn<std::optional<double>>("floor");
        QTest::newRow("none") << QString() << std::optional<double>();
        QTest::newRow("a floor") << u"0.9"_s << std::optional<double>(0.9);
        // A floor of 0 is a value in its own right and must not be confused with an empty
        // optional, which leaves the choice to the settings.
        QTest::newRow("nothing is poor") << u"0"_s << std::optional<double>(0);
        QTest::newRow("everything is poor") << u"1"_s << std::optional<double>(1);
        QTest::newRow("a percentage") << u"90"_s << std::optional<double>();
        QTest::newRow("negative") << u"-0.1"_s << std::optional<double>();
        QTest::newRow("a comma") << u"0,9"_s << std::optional<double>();
        QTest::newRow("not a number") << u"nan"_s << std::optional<double>();
    }
    void qualityFloor()
    {
        QFETCH(QString, given);
        QFETCH(std::optional<double>, floor);
        const QStringList options
            = given.isNull() ? QStringList() : QStringList { u"--quality-floor="_s + given };
        const TProgramArguments parsed = ParseProgramArguments(
            QStringList { u"orvento"_s, u"--convert"_s } + options + QStringList { u"a.avi"_s },
            WorkingDirectory);
        // "!floor" asks whether the optional is empty, not whether its number is 0, so the row
        // with "0" goes on to the checks for an accepted line.
        if (!given.isNull() && !floor) {
            QCOMPARE(parsed.Action, TAction::UsageError);
            QVERIFY2(
                parsed.Text.contains(
                    u"--quality-floor needs a score from 0 to 1, such as 0.85, not \"%1\"."_s.arg(given)),
                qPrintable(parsed.Text));
            return;
        }
        QCOMPARE(parsed.Action, TAction::Convert);
        QCOMPARE(parsed.Convert.QualityFloor, floor);
    }

    // --too-long, --start and --end: the choice and the range every file
    // gets; anything else is a usage error that quotes it.
    void clipOptions_data()
    {
        // The choice is kept as an int and the parsed one is cast the same way before comparing. A
        // filled error column marks a refused line; its 0 and its empty range are not looked at.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("tooLong");
        QTest::addColumn<std::optional<TTimeRange>>("range");
        QTest::addColumn<QString>("error");
        const std::optional<TTimeRange> none;
        QTest::newRow("none") << QStringList() << int(TTooLong::Fail) << none << QString();
        QTest::newRow("split") << QStringList { u"--too-long"_s, u"split"_s } << int(TTooLong::Split) << none
                               << QString();
        QTest::newRow("trim") << QStringList { u"--too-long=trim"_s } << int(TTooLong::Trim) << none
                              << QString();
        QTest::newRow("an unknown choice") << QStringList { u"--too-long=cut"_s } << 0 << none
                                           << u"--too-long needs fail, split or trim, not \"cut\"."_s;
        // "0:10" is 10 seconds and "1:30.5" is 60 + 30.5 = 90.5, which shows that the last part
        // may have a fraction.
        QTest::newRow("start and end")
            << QStringList { u"--start"_s, u"0:10"_s, u"--end=1:30.5"_s } << int(TTooLong::Fail)
            << std::optional<TTimeRange>(TTimeRange { 10, 90.5 }) << QString();
        // A start alone leaves the end unset, meaning no limit, and not 0. Without a colon the 75
        // is plain seconds and may exceed 59.
        QTest::newRow("start alone") << QStringList { u"--start=75"_s } << int(TTooLong::Fail)
                                     << std::optional<TTimeRange>(TTimeRange { 75, std::nullopt })
                                     << QString();
        // An end alone gives a range that starts at 0; "1:02:03" is 3600 + 120 + 3 = 3723 seconds.
        QTest::newRow("end alone") << QStringList { u"--end=1:02:03"_s } << int(TTooLong::Fail)
                                   << std::optional<TTimeRange>(TTimeRange { 0, 3723 }) << QString();
        // Once minutes are given, the seconds must stay below 60, so "1:75" is refused although a
        // bare "75" is accepted above.
        QTest::newRow("a bad time") << QStringList {
            u"--start=1:75"_s
        } << 0 << none << u"--start needs a time in seconds, m:ss or h:mm:ss, such as 1:30, not \"1:75\"."_s;
        // The two times are compared in seconds, 60 against 30, although they are written in
        // different forms.
        QTest::newRow("an end before the start") << QStringList { u"--start=60"_s, u"--end=0:30"_s } << 0
                                                 << none << u"--end must come after --start."_s;
    }
    void clipOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(int, tooLong);
        QFETCH(std::optional<TTimeRange>, range);
        QFETCH(QString, error);
        const TProgramArguments parsed = ParseProgramArguments(
            QStringList { u"orvento"_s, u"--convert"_s } + options + QStringList { u"a.avi"_s },
            WorkingDirectory);
        if (!error.isEmpty()) {
            QCOMPARE(parsed.Action, TAction::UsageError);
            QVERIFY2(parsed.Text.contains(error), qPrintable(parsed.Text));
            return;
        }
        QCOMPARE(parsed.Action, TAction::Convert);
        QCOMPARE(int(parsed.Convert.TooLong), tooLong);
        QCOMPARE(parsed.Convert.Range, range);
    }

    // The size itself is valid, so the refusal can only come from the missing "--convert".
    void maxSizeIsAnOptionOfConvert()
    {
        const TProgramArguments parsed
            = ParseProgramArguments({ u"orvento"_s, u"--max-size=300k"_s, u"a.avi"_s }, WorkingDirectory);
        QCOMPARE(parsed.Action, TAction::UsageError);
        QVERIFY(parsed.Text.contains(u"--max-size is an option of --convert"_s));
    }

    // Unlike "--convert", this action needs no files; the table of convert options shows that
    // naming one with it is an error.
    void listProfiles()
    {
        const TProgramArguments parsed
            = ParseProgramArguments({ u"orvento"_s, u"--list-profiles"_s }, WorkingDirectory);
        QCOMPARE(parsed.Action, TAction::ListProfiles);
        QVERIFY(AsksForNoWindow({ u"orvento"_s, u"--list-profiles"_s }));
    }

    // Which command lines must not open a display, even to say they are wrong.
    void noWindow_data()
    {
        // The answer depends on the option's presence, not on the line being valid: "--bogus
        // --convert" and "--convert=x" count although the option is unknown or misused, so that
        // their errors can be told without a display. The name must match whole, after one or two
        // dashes, and the search ends at "--".
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("noWindow");
        QTest::newRow("plain files") << QStringList { u"a.avi"_s } << false;
        QTest::newRow("--convert") << QStringList { u"a.avi"_s, u"--convert"_s } << true;
        QTest::newRow("-convert") << QStringList { u"-convert"_s } << true;
        QTest::newRow("with an unknown option") << QStringList { u"--bogus"_s, u"--convert"_s } << true;
        QTest::newRow("--list-profiles") << QStringList { u"--list-profiles"_s } << true;
        QTest::newRow("--convert=x") << QStringList { u"--convert=x"_s } << true;
        QTest::newRow("a file named --convert") << QStringList { u"--"_s, u"--convert"_s } << false;
        QTest::newRow("---convert") << QStringList { u"---convert"_s } << false;
        QTest::newRow("--converts") << QStringList { u"--converts"_s } << false;
    }
    void noWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, noWindow);
        QCOMPARE(AsksForNoWindow(QStringList { u"orvento"_s } + arguments), noWindow);
    }

    // The error line names the option, even one with a line break in it,
    // and stays one line.
    void usageErrorNamesTheOption_data()
    {
        // The expected name is in single quotes and without its dashes. A line break inside it has
        // to turn into a blank, or the message would span two lines and fail the count of line
        // breaks.
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("named");
        QTest::newRow("long") << u"--converts"_s << u"'converts'"_s;
        QTest::newRow("single dash word") << u"-style"_s << u"'style'"_s;
        QTest::newRow("line break") << u"--a\nb"_s << u"'a b'"_s;
    }
    void usageErrorNamesTheOption()
    {
        QFETCH(QString, argument);
        QFETCH(QString, named);
        const TProgramArguments parsed
            = ParseProgramArguments({ u"orvento"_s, u"a.avi"_s, argument }, WorkingDirectory);
        QCOMPARE(parsed.Action, TAction::UsageError);
        QVERIFY2(parsed.Text.contains(named), qPrintable(parsed.Text));
        QCOMPARE(parsed.Text.count(u'\n'), 1);
    }

    // What Qt's application object gets to read: everything before the
    // first "--", the program's name always.
    void toolkitArguments_data()
    {
        // The count includes the program's name and stops before the separator: in "orvento
        // -platform offscreen -- -style" it is 3. The first entry is not examined, so a program
        // that is itself called "--" still counts, and "-- a" gives 2.
        QTest::addColumn<QByteArrayList>("argv");
        QTest::addColumn<int>("count");
        QTest::newRow("name only") << QByteArrayList { "orvento" } << 1;
        QTest::newRow("no --") << QByteArrayList { "orvento", "-style", "fusion", "a.avi" } << 4;
        QTest::newRow("-- first") << QByteArrayList { "orvento", "--", "-style", "fusion" } << 1;
        QTest::newRow("-- later") << QByteArrayList { "orvento", "-platform", "offscreen", "--", "-style" }
                                  << 3;
        QTest::newRow("-- last") << QByteArrayList { "orvento", "a.avi", "--" } << 2;
        QTest::newRow("the first -- counts") << QByteArrayList { "orvento", "--", "--" } << 1;
        QTest::newRow("--- is no --") << QByteArrayList { "orvento", "---", "a" } << 3;
        QTest::newRow("program named --") << QByteArrayList { "--", "a" } << 2;
    }
    void toolkitArguments()
    {
        QFETCH(QByteArrayList, argv);
        QFETCH(int, count);
        // The pointers are borrowed from the byte arrays in argv, which must stay alive and
        // unchanged until the call below has returned.
        std::vector<const char *> pointers;
        for (const QByteArray &argument : argv)
            pointers.push_back(argument.constData());
        // As in the argv that main receives, a null pointer closes the list; the count passed on
        // leaves it out.
        pointers.push_back(nullptr);
        QCOMPARE(ToolkitArgumentCount(int(argv.size()), pointers.data()), count);
    }
};

// This main creates a core application without a GUI, so the tests run where there is no display.
QTEST_GUILESS_MAIN(TestProgramArguments)
#include "tst_programarguments.moc"
