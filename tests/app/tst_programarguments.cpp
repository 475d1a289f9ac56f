// The program's command line as the argument unit reads it: which paths go
// into the list, what is an option, and what Qt's application object is
// given to read.
#include "app/programarguments.h"

#include <QTest>
#include <vector>

using namespace Qt::StringLiterals;

using TAction = TProgramArguments::TAction;
Q_DECLARE_METATYPE(TAction)

namespace {
// Not a real folder: making a path absolute looks at names only.
const QString WorkingDirectory = u"/home/user/my videos"_s;

QString inWorkingDirectory(const QString &name)
{
    return WorkingDirectory + u'/' + name;
}
} // namespace

class TestProgramArguments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        QTest::newRow("relative with dots") << QStringList { u"../clips/./b.wmv"_s } << TAction::Run
                                            << QStringList { u"/home/user/clips/b.wmv"_s };
        QTest::newRow("folder keeps its name") << QStringList { u"/media/holiday/"_s, u"."_s } << TAction::Run
                                               << QStringList { u"/media/holiday"_s, WorkingDirectory };
        QTest::newRow("order kept, duplicates kept")
            << QStringList { u"c.mpg"_s, u"/media/a.avi"_s, u"c.mpg"_s } << TAction::Run
            << QStringList { inWorkingDirectory(u"c.mpg"_s), u"/media/a.avi"_s,
                   inWorkingDirectory(u"c.mpg"_s) };
        QTest::newRow("empty arguments name nothing") << QStringList { QString(), u"a.avi"_s,
            QString() } << TAction::Run << QStringList { inWorkingDirectory(u"a.avi"_s) };
        QTest::newRow("dash alone is a name")
            << QStringList { u"-"_s } << TAction::Run << QStringList { inWorkingDirectory(u"-"_s) };

        // After "--" everything is a path: options, Qt's options, "--" itself.
        QTest::newRow("leading dash after --") << QStringList { u"--"_s, u"-name.avi"_s } << TAction::Run
                                               << QStringList { inWorkingDirectory(u"-name.avi"_s) };
        QTest::newRow("options after --")
            << QStringList { u"a.avi"_s, u"--"_s, u"--help"_s, u"-v"_s, u"--bogus"_s } << TAction::Run
            << QStringList { inWorkingDirectory(u"a.avi"_s), inWorkingDirectory(u"--help"_s),
                   inWorkingDirectory(u"-v"_s), inWorkingDirectory(u"--bogus"_s) };
        QTest::newRow("Qt's options after --")
            << QStringList { u"--"_s, u"-style"_s, u"fusion"_s, u"-platform"_s } << TAction::Run
            << QStringList { inWorkingDirectory(u"-style"_s), inWorkingDirectory(u"fusion"_s),
                   inWorkingDirectory(u"-platform"_s) };
        QTest::newRow("second -- is a name") << QStringList { u"--"_s, u"--"_s } << TAction::Run
                                             << QStringList { inWorkingDirectory(u"--"_s) };

        const QStringList hostile { u"quote\".avi"_s, u"$(touch x).avi"_s, u"new\nline.avi"_s,
            u"видео ü.avi"_s, u"it's;rm -rf ~.avi"_s, u"back\\slash.avi"_s, u"  spaced  .avi"_s, u"*.avi"_s,
            u"%1 %F.avi"_s };
        QStringList hostileAbsolute;
        for (const QString &name : hostile)
            hostileAbsolute.append(inWorkingDirectory(name));
        QTest::newRow("hostile names") << hostile << TAction::Run << hostileAbsolute;
        QTest::newRow("hostile names after --")
            << (QStringList { u"--"_s } + hostile) << TAction::Run << hostileAbsolute;

        QTest::newRow("--help") << QStringList { u"--help"_s } << TAction::ShowHelp << QStringList();
        QTest::newRow("-h") << QStringList { u"-h"_s } << TAction::ShowHelp << QStringList();
        QTest::newRow("-help") << QStringList { u"-help"_s } << TAction::ShowHelp << QStringList();
        QTest::newRow("help after files")
            << QStringList { u"a.avi"_s, u"--help"_s } << TAction::ShowHelp << QStringList();
        QTest::newRow("--version") << QStringList { u"--version"_s } << TAction::ShowVersion << QStringList();
        QTest::newRow("-v") << QStringList { u"-v"_s } << TAction::ShowVersion << QStringList();

        QTest::newRow("unknown option")
            << QStringList { u"--bogus"_s } << TAction::UsageError << QStringList();
        QTest::newRow("unknown short option")
            << QStringList { u"-x"_s, u"a.avi"_s } << TAction::UsageError << QStringList();
        QTest::newRow("Qt's option before --")
            << QStringList { u"-style"_s, u"fusion"_s } << TAction::UsageError << QStringList();
        QTest::newRow("unknown beside help")
            << QStringList { u"--help"_s, u"--bogus"_s } << TAction::UsageError << QStringList();
        QTest::newRow("help with a value")
            << QStringList { u"--help=yes"_s } << TAction::UsageError << QStringList();
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(TAction, action);
        QFETCH(QStringList, files);
        const TProgramArguments parsed
            = ParseProgramArguments(QStringList { u"/usr/bin/orvento"_s } + arguments, WorkingDirectory);
        QCOMPARE(parsed.Action, action);
        QCOMPARE(parsed.Files, files);
        switch (action) {
        case TAction::Run:
            QVERIFY(parsed.Text.isEmpty());
            break;
        case TAction::ShowHelp:
            QVERIFY2(parsed.Text.startsWith(u"Usage: orvento [options] [--] [FILE...]\n"_s),
                qPrintable(parsed.Text));
            for (const QString &option : { u"--help"_s, u"--version"_s })
                QVERIFY2(parsed.Text.contains(option), qPrintable(option));
            QVERIFY(!parsed.Text.contains(u"<executable_name>"_s));
            QVERIFY(parsed.Text.endsWith(u'\n'));
            break;
        case TAction::ShowVersion:
            QCOMPARE(parsed.Text, u"orvento 1.0\n"_s);
            break;
        case TAction::UsageError:
            QVERIFY2(parsed.Text.startsWith(u"orvento: "_s), qPrintable(parsed.Text));
            QVERIFY2(parsed.Text.contains(u"--help"_s), qPrintable(parsed.Text));
            QCOMPARE(parsed.Text.count(u'\n'), 1);
            QVERIFY(parsed.Text.endsWith(u'\n'));
            break;
        }
    }

    // The error line names the option, even one with a line break in it,
    // and stays one line.
    void usageErrorNamesTheOption_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("named");
        QTest::newRow("long") << u"--convert"_s << u"'convert'"_s;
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
        std::vector<const char *> pointers;
        for (const QByteArray &argument : argv)
            pointers.push_back(argument.constData());
        pointers.push_back(nullptr);
        QCOMPARE(ToolkitArgumentCount(int(argv.size()), pointers.data()), count);
    }
};

QTEST_GUILESS_MAIN(TestProgramArguments)
#include "tst_programarguments.moc"
