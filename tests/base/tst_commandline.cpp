/*
 * Pins down how a command line is split into arguments and how one argument is quoted, either
 * always or only where splitting would otherwise change it. Tables fix the exact text of each
 * rule, and each quoted form is also split again, so both quoting functions must stay inverses of
 * the splitter. A thousand rounds of seeded random arguments then go through the same round trip.
 * A change to the blank, quote or backslash rules in one function therefore has to be matched in
 * the others.
 */
#include "base/commandline.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data();
    void split();
    void quote_data();
    void quote();
    void randomArgumentsRoundTrip();
    void quoteIfNeeded_data();
    void quoteIfNeeded();
};

void TestCommandLine::split_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("arguments");

    // No text gives no arguments at all, whereas a bare pair of quotes, as in the "empty quotes"
    // row, gives one empty argument.
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("only blanks") << u" \t "_s << QStringList();
    QTest::newRow("blanks separate") << u" a  b\tc "_s << QStringList { u"a"_s, u"b"_s, u"c"_s };
    QTest::newRow("quotes group") << u"\"a b\" c"_s << QStringList { u"a b"_s, u"c"_s };
    QTest::newRow("empty quotes") << u"a \"\" b"_s << QStringList { u"a"_s, QString(), u"b"_s };
    // Quotes switch grouping on and off without ending the argument, so the blank between b and c
    // is kept and d still belongs to the same piece.
    QTest::newRow("quotes inside an argument") << u"a\"b c\"d e"_s << QStringList { u"ab cd"_s, u"e"_s };
    QTest::newRow("unclosed quote runs to the end") << u"a \"b c"_s << QStringList { u"a"_s, u"b c"_s };
    QTest::newRow("newline is no separator") << u"a\nb c"_s << QStringList { u"a\nb"_s, u"c"_s };
    QTest::newRow("plain backslashes are literal")
        << u"C:\\v\\a.wmv \\\\x"_s << QStringList { u"C:\\v\\a.wmv"_s, u"\\\\x"_s };
    QTest::newRow("trailing backslashes are literal") << u"a\\\\"_s << QStringList { u"a\\\\"_s };
    QTest::newRow("one backslash escapes a quote") << u"a\\\"b"_s << QStringList { u"a\"b"_s };
    // Backslashes matter only in a run that ends at a quote: each pair yields one, and an odd one
    // left over makes the quote literal. Two here leave one and the quote closes the group; three
    // in the next row leave one plus a literal quote.
    QTest::newRow("two backslashes then a grouping quote")
        << u"\"a\\\\\" b"_s << QStringList { u"a\\"_s, u"b"_s };
    QTest::newRow("three backslashes then a literal quote") << u"a\\\\\\\"b"_s << QStringList { u"a\\\"b"_s };
    QTest::newRow("escaped quote inside quotes")
        << u"\"a \\\" b\" c"_s << QStringList { u"a \" b"_s, u"c"_s };
    QTest::newRow("shell syntax is plain text")
        << u"$(touch x) `y` a;b|c"_s << QStringList { u"$(touch"_s, u"x)"_s, u"`y`"_s, u"a;b|c"_s };
    QTest::newRow("non-ASCII") << u"\"\u624B \u673A\" \u00E9"_s
                               << QStringList { u"\u624B \u673A"_s, u"\u00E9"_s };
}

void TestCommandLine::split()
{
    QFETCH(QString, line);
    QFETCH(QStringList, arguments);
    QCOMPARE(SplitCommandLine(line), arguments);
}

void TestCommandLine::quote_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("quoted");

    QTest::newRow("plain") << u"/v/a b.wmv"_s << u"\"/v/a b.wmv\""_s;
    QTest::newRow("empty") << QString() << u"\"\""_s;
    QTest::newRow("inner backslashes unchanged") << u"a\\b\\\\c"_s << u"\"a\\b\\\\c\""_s;
    QTest::newRow("quote") << u"a\"b"_s << u"\"a\\\"b\""_s;
    // The argument's own backslash is doubled and one more escapes the quote, so three stand
    // before it.
    QTest::newRow("backslash before a quote") << u"a\\\"b"_s << u"\"a\\\\\\\"b\""_s;
    // Left single, the backslash would escape the closing quote and the group would run on to the
    // end of the line.
    QTest::newRow("trailing backslash") << u"a\\"_s << u"\"a\\\\\""_s;
    QTest::newRow("trailing backslashes") << u"a\\\\"_s << u"\"a\\\\\\\\\""_s;
}

void TestCommandLine::quote()
{
    QFETCH(QString, argument);
    QFETCH(QString, quoted);
    QCOMPARE(QuoteCommandLineArgument(argument), quoted);
    // Comparing with a one-element list also covers the empty argument, which must come back as
    // one empty string and not as an empty list.
    QCOMPARE(SplitCommandLine(quoted), QStringList { argument });
}

void TestCommandLine::randomArgumentsRoundTrip()
{
    // A fixed seed keeps a failure reproducible.
    QRandomGenerator random(7);
    const QString alphabet = u"a-\\\" \t\n$`'\u00E9\u624B"_s;
    for (int round = 0; round < 1000; ++round) {
        QStringList arguments;
        // The bound itself is excluded, giving 1 to 4 arguments of 0 to 7 characters, so empty
        // arguments turn up too.
        const int count = 1 + random.bounded(4);
        for (int a = 0; a < count; ++a) {
            QString argument;
            const int length = random.bounded(8);
            for (int i = 0; i < length; ++i)
                argument.append(alphabet.at(random.bounded(int(alphabet.size()))));
            arguments << argument;
        }
        QString line;
        QString sparing;
        for (const QString &argument : std::as_const(arguments)) {
            // An empty line means that no argument has been written yet, which holds because even
            // an empty argument is written as two quotes.
            line += (line.isEmpty() ? u""_s : u" "_s) + QuoteCommandLineArgument(argument);
            sparing += (sparing.isEmpty() ? u""_s : u" "_s) + QuoteCommandLineArgumentIfNeeded(argument);
        }
        QVERIFY2(SplitCommandLine(line) == arguments, qPrintable(line));
        QVERIFY2(SplitCommandLine(sparing) == arguments, qPrintable(sparing));
    }
}

void TestCommandLine::quoteIfNeeded_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("written");

    // Left as they are: nothing in them that splitting reads.
    QTest::newRow("plain") << u"h263"_s << u"h263"_s;
    QTest::newRow("size") << u"176x144"_s << u"176x144"_s;
    QTest::newRow("leading minus") << u"-y"_s << u"-y"_s;
    QTest::newRow("inner backslashes") << u"a\\b\\\\c"_s << u"a\\b\\\\c"_s;
    // Unlike in the always-quoted form, no closing quote follows here, so the backslashes stay
    // literal and must not be doubled.
    QTest::newRow("trailing backslashes") << u"a\\\\"_s << u"a\\\\"_s;
    QTest::newRow("only a backslash") << u"\\"_s << u"\\"_s;
    QTest::newRow("newline") << u"a\nb"_s << u"a\nb"_s;
    QTest::newRow("shell characters") << u"$(x);`y`|&'"_s << u"$(x);`y`|&'"_s;
    QTest::newRow("non-ASCII") << u"\u624B\u673A"_s << u"\u624B\u673A"_s;
    // Quoted: they would split otherwise, or vanish.
    QTest::newRow("empty") << QString() << u"\"\""_s;
    QTest::newRow("blank") << u"h263 -y"_s << u"\"h263 -y\""_s;
    QTest::newRow("leading blank") << u" 176x144"_s << u"\" 176x144\""_s;
    QTest::newRow("only blanks") << u"  "_s << u"\"  \""_s;
    QTest::newRow("tab") << u"a\tb"_s << u"\"a\tb\""_s;
    QTest::newRow("quote") << u"a\"b"_s << u"\"a\\\"b\""_s;
    // Wrapped without escaping, this would split into h263, -y and x; left bare, it would lose its
    // quotes and become "h263 -y x".
    QTest::newRow("quotes closing a group") << u"h263\" -y \"x"_s << u"\"h263\\\" -y \\\"x\""_s;
    QTest::newRow("backslash before a quote") << u"a\\\"b"_s << u"\"a\\\\\\\"b\""_s;
    QTest::newRow("blank and trailing backslash") << u"a b\\"_s << u"\"a b\\\\\""_s;
    QTest::newRow("option after a blank") << u"aac -f null -"_s << u"\"aac -f null -\""_s;
}

void TestCommandLine::quoteIfNeeded()
{
    QFETCH(QString, argument);
    QFETCH(QString, written);
    QCOMPARE(QuoteCommandLineArgumentIfNeeded(argument), written);
    // One argument between others, whatever stands beside it.
    const QString line = u"-vcodec "_s + QuoteCommandLineArgumentIfNeeded(argument) + u" -r 15"_s;
    // The outer parentheses are needed because braces don't stop the preprocessor from taking the
    // commas as macro argument separators.
    QCOMPARE(SplitCommandLine(line), (QStringList { u"-vcodec"_s, argument, u"-r"_s, u"15"_s }));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
