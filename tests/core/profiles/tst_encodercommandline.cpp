/*
 * Checks the encoder command line that BuildEncoderCommandLine() makes from an input name and a
 * profile in ConvertProfiles.xml. Each test runs in its own temporary program directory with a
 * small catalogue, which the test may replace before it asks for a line. Some tests compare the
 * literal text, blanks and quoting included; others pass the line through SplitCommandLine() and
 * compare arguments by position. The program directory and GlobalVars.EncoderPath are global state
 * shared with the code under test, so init() must set them before a line is built.
 */
#include "base/commandline.h"
#include "base/orventoerror.h"
#include "base/programdir.h"
#include "core/profiles/encodercommandline.h"
#include "settings/globals.h"

#include <memory>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// QtTest calls init() and cleanup() around each test function, and for data-driven ones around
// each row, so a catalogue written for one row never reaches the next. A slot named x_data() fills
// the table for x() and runs before init(), so it can't use the temporary directory.
class TestEncoderCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void line_data();
    void line();
    void outputPath_data();
    void outputPath();
    void search_data();
    void search();
    void emptyInputReadsNothing();
    void catalogueErrorsPropagate();
    void readsCatalogueOnEachCall();
    void encoderSetting_data();
    void encoderSetting();
    void catalogueValuesAreOneArgumentEach_data();
    void catalogueValuesAreOneArgumentEach();
    void namesSplitBackExactly_data();
    void namesSplitBackExactly();
    void randomNamesSplitBackExactly();
    void programDirectorySplitsBackExactly();
    void keepAspectLine_data();
    void keepAspectLine();
    void keepAspectNamesSplitBackExactly_data();
    void keepAspectNamesSplitBackExactly();
    void keepAspectWithExtras();
    void keepAspectErrors_data();
    void keepAspectErrors();
    void levelLine_data();
    void levelLine();
    void levelErrors_data();
    void levelErrors();
    void moreInputsComeFirst();

private:
    // Replaces the whole catalogue in the current program directory. A failed QVERIFY inside it
    // records the failure and returns from this helper only; the calling test goes on.
    void writeCatalogue(const QByteArray &kinds);

    // Owns the folder the program directory points into. The folder is deleted when init() assigns
    // the next one or the test object is destroyed, so it still exists while cleanup() runs.
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {
// The program's own line: the encoder that the Encoder setting names.
QString lineFor(const QString &input, const QString &profileName)
{
    // The encoder path is resolved at the time of the call, so a test that changes
    // GlobalVars.EncoderPath or the program directory sees the change in its next line.
    return BuildEncoderCommandLine(input, profileName, ResolvedEncoderPath());
}

// Values go into the XML unescaped, so a caller with markup signs in a value must escape them
// first. The defaults are the values expectedArguments() lists; a change here needs the same
// change there. KeepAspect, Width, Height and Level are left out and added through with().
QByteArray profile(const QByteArray &name, const QByteArray &video = "h263",
    const QByteArray &frameRate = "15", const QByteArray &size = "176x144", const QByteArray &audio = "aac",
    const QByteArray &frequency = "8000", const QByteArray &channels = "1")
{
    return "<Profile><Name>" + name + "</Name><VideoFormat>" + video + "</VideoFormat><FrameRate>" + frameRate
        + "</FrameRate><FrameSize>" + size + "</FrameSize><AudioFormat>" + audio + "</AudioFormat><Frequency>"
        + frequency + "</Frequency><Channel>" + channels + "</Channel></Profile>";
}

// `profileXml` with `elements` added at its end.
QByteArray with(const QByteArray &profileXml, const QByteArray &elements)
{
    // Works on a copy and inserts before the last closing tag, so `profileXml` must contain
    // "</Profile>" and the new elements become children of that profile.
    QByteArray result = profileXml;
    return result.insert(result.lastIndexOf("</Profile>"), elements);
}

// FrameSize stays as `profileXml` has it, so a row can give a frame that differs from Width and
// Height and show which of the two is used.
QByteArray keepingAspect(
    const QByteArray &profileXml, const QByteArray &width = "176", const QByteArray &height = "144")
{
    return with(profileXml,
        "<Width>" + width + "</Width><Height>" + height + "</Height><KeepAspect>true</KeepAspect>");
}

// `profiles` may be several profiles joined together, and several kinds may be joined in turn;
// their order in the catalogue decides which of two equal names is found.
QByteArray kind(const QByteArray &name, const QByteArray &profiles)
{
    return "<Kinds KindName=\"" + name + "\">" + profiles + "</Kinds>";
}

// The arguments the encoder must receive for `input` with the profile
// written by profile("P").
QStringList expectedArguments(const QString &input)
{
    // Tests replace values here by index: 4 is the video format, 7 and 8 are "-s" and its size, 10
    // is the audio format, and 15, the last, is the output. A new argument in the middle would
    // shift them all.
    return { ResolvedEncoderPath(), u"-i"_s, input, u"-vcodec"_s, u"h263"_s, u"-r"_s, u"15"_s, u"-s"_s,
        u"176x144"_s, u"-acodec"_s, u"aac"_s, u"-ar"_s, u"8000"_s, u"-ac"_s, u"1"_s, OutputPathFor(input) };
}
} // namespace

void TestEncoderCommandLine::init()
{
    // The order matters: the folder must exist before it becomes the program directory, and both
    // DefaultEncoderPath() and writeCatalogue() depend on that directory being set.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    SetProgramDirectory(m_dir->path());
    GlobalVars.EncoderPath = DefaultEncoderPath();
    writeCatalogue(kind("3GP", profile("P")));
}

void TestEncoderCommandLine::cleanup()
{
    // Both values outlive a single test function, so they are reset here and set anew by the next
    // init().
    SetProgramDirectory(QString());
    GlobalVars.EncoderPath.clear();
}

void TestEncoderCommandLine::writeCatalogue(const QByteArray &kinds)
{
    // The file name is appended directly, which relies on ProgramDirectory() ending in a slash
    // although init() passes a path without one.
    QFile file(ProgramDirectory() + u"ConvertProfiles.xml"_s);
    // Truncate matters because tests write several catalogues in a row: without it, the tail of a
    // longer earlier one could remain behind a shorter one. The file is closed when `file` goes
    // out of scope, so the content is on disk before the next line is built.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProfilesDef version=\"1.0\">" + kinds
        + "</ProfilesDef>\n");
}

void TestEncoderCommandLine::line_data()
{
    QTest::addColumn<QByteArray>("profileXml");
    QTest::addColumn<QString>("input");
    // Holds the raw text that follows the input name, with the quotes exactly as the line must
    // contain them.
    QTest::addColumn<QString>("arguments");

    QTest::newRow("worked example")
        << profile("P", "h263", "15", "176x144", "amr_nb", "8000", "1") << u"/v/a.wmv"_s
        << u"-vcodec h263 -r 15 -s 176x144 -acodec amr_nb -ar 8000 -ac 1 \"/v/a.3gp\""_s;
    QTest::newRow("fractional frame rate")
        << profile("P", "mpeg4", "29.97", "320x240", "aac", "22050", "2") << u"/v/a.avi"_s
        << u"-vcodec mpeg4 -r 29.97 -s 320x240 -acodec aac -ar 22050 -ac 2 \"/v/a.3gp\""_s;
    // The rate is read as a number and written in its shortest form: "12.50" becomes 12.5, and in
    // the next row "10.0" becomes 10.
    QTest::newRow("half frame rate") << profile("P", "h263", "12.50", "128x96", "aac", "16000",
        "1") << u"/v/a.mpg"_s << u"-vcodec h263 -r 12.5 -s 128x96 -acodec aac -ar 16000 -ac 1 \"/v/a.3gp\""_s;
    // Frequency and channels are read as signed whole numbers, so "+2" comes out as 2 and "-1"
    // passes through without a range check.
    QTest::newRow("whole frame rate written with a point")
        << profile("P", "h263", "10.0", "128x96", "aac", "-1", "+2") << u"/v/a.mpg"_s
        << u"-vcodec h263 -r 10 -s 128x96 -acodec aac -ar -1 -ac 2 \"/v/a.3gp\""_s;
    // An empty text needs quotes or it would vanish from the line, and a text with a blank needs
    // them to stay in one piece; a plain one such as h263 goes in bare.
    QTest::newRow("texts quoted only where needed")
        << profile("P", "", "15", " 176x144", "a a", "8000", "1") << u"/v/a.wmv"_s
        << u"-vcodec \"\" -r 15 -s \" 176x144\" -acodec \"a a\" -ar 8000 -ac 1 \"/v/a.3gp\""_s;
    // A profile that does not keep the aspect gets the same line, whatever
    // its Width and Height hold.
    for (const QByteArray &value : { QByteArray("false"), QByteArray(), QByteArray("0") }) {
        // Width 0 is an error in keepAspectErrors(), where KeepAspect is true. Here it must not
        // matter, which shows that the sizes are not checked while the aspect is not kept.
        QTest::newRow(qPrintable(u"worked example, KeepAspect \"%1\""_s.arg(QString::fromLatin1(value))))
            << with(profile("P", "h263", "15", "176x144", "amr_nb", "8000", "1"),
                   "<Width>0</Width><Height>x</Height><KeepAspect>" + value + "</KeepAspect>")
            << u"/v/a.wmv"_s << u"-vcodec h263 -r 15 -s 176x144 -acodec amr_nb -ar 8000 -ac 1 \"/v/a.3gp\""_s;
    }
    // A single backslash at the end of an unquoted text stays single, and a leading minus does not
    // cause quoting.
    QTest::newRow("texts as written") << profile("P", "h263-y", "15", "1x1\\", "-aac", "8000",
        "1") << u"/v/a.wmv"_s << u"-vcodec h263-y -r 15 -s 1x1\\ -acodec -aac -ar 8000 -ac 1 \"/v/a.3gp\""_s;
}

void TestEncoderCommandLine::line()
{
    QFETCH(QByteArray, profileXml);
    QFETCH(QString, input);
    QFETCH(QString, arguments);

    writeCatalogue(kind("3GP", profileXml));
    // The comparison is exact to the sign: the program and the input are quoted in every case, and
    // two blanks stand between the program and "-i".
    const QString expected = u'"' + ProgramDirectory() + u"Ffmpeg\"  -i \""_s + input + u"\" "_s + arguments;
    QCOMPARE(lineFor(input, u"P"_s), expected);

    // The same with a locale that writes a decimal comma.
    const QLocale saved;
    // French formatting would turn 29.97 into "29,97", so a line built with the default locale
    // would differ from the expected text here.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const QString underFrench = lineFor(input, u"P"_s);
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the French locale set for the tests that follow.
    QLocale::setDefault(saved);
    QCOMPARE(underFrench, expected);
}

void TestEncoderCommandLine::outputPath_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");

    QTest::newRow("extension replaced") << u"/v/a.wmv"_s << u"/v/a.3gp"_s;
    // A point at the start of the name counts as the start of an extension, so all of ".hidden" is
    // replaced.
    QTest::newRow("hidden file") << u"/v/.hidden"_s << u"/v/.3gp"_s;
    QTest::newRow("upper-case 3GP") << u"/v/a.3GP"_s << u"/v/a.3gp"_s;
    QTest::newRow("last extension only") << u"/v/a.b.wmv"_s << u"/v/a.b.3gp"_s;
    // Only points after the last slash count; the one in "v.d" must not be taken for the start of
    // an extension.
    QTest::newRow("no extension, dotted folder") << u"/v.d/abc"_s << u"/v.d/abc.3gp"_s;
    QTest::newRow("already 3gp") << u"/v/a.3gp"_s << u"/v/a.3gp"_s;
    QTest::newRow("trailing point") << u"/v/a."_s << u"/v/a.3gp"_s;
    // The name is a\b.c\d with single backslashes. Since a backslash does not separate folders,
    // the extension is "c\d" and is replaced as a whole.
    QTest::newRow("backslash is part of the name") << u"/v/a\\b.c\\d"_s << u"/v/a\\b.3gp"_s;
    QTest::newRow("no folder") << u"a.wmv"_s << u"a.3gp"_s;
    QTest::newRow("non-ASCII") << u"/\u89C6\u9891/\u00E9t\u00E9.wmv"_s
                               << u"/\u89C6\u9891/\u00E9t\u00E9.3gp"_s;
}

void TestEncoderCommandLine::outputPath()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QCOMPARE(OutputPathFor(input), output);
}

void TestEncoderCommandLine::search_data()
{
    QTest::addColumn<QByteArray>("kinds");
    QTest::addColumn<QString>("name");
    // The video format serves as a mark that tells which profile was picked. An empty one means
    // that no profile may be found.
    QTest::addColumn<QString>("videoFormat");

    // "Same" stands in both kinds with different marks, so the result shows which kind was
    // searched first.
    const QByteArray twoKinds = kind("AVI", profile("Same", "first") + profile("Other", "other"))
        + kind("3GP", profile("Same", "second") + profile("Only3GP", "third"));
    QTest::newRow("earlier kind wins") << twoKinds << u"Same"_s << u"first"_s;
    QTest::newRow("any kind is searched") << twoKinds << u"Only3GP"_s << u"third"_s;
    QTest::newRow("case differs") << twoKinds << u"same"_s << QString();
    QTest::newRow("trailing blank differs") << twoKinds << u"Same "_s << QString();
    QTest::newRow("unknown") << twoKinds << u"Nothing"_s << QString();
    QTest::newRow("empty name matches a nameless profile")
        << kind("3GP", profile("", "nameless")) << QString() << u"nameless"_s;
    QTest::newRow("no kinds") << QByteArray() << u"Same"_s << QString();
    // Frame rate, frequency and channels of "Bad" are no numbers. The row passes only if numbers
    // are read for the chosen profile alone.
    QTest::newRow("bad numbers of other profiles do no harm")
        << kind("3GP", profile("Bad", "bad", "x", "s", "a", "x", "x") + profile("Good", "good")) << u"Good"_s
        << u"good"_s;
    // The escaped bytes are the UTF-8 form of U+624B U+673A, matching the encoding that the
    // catalogue's XML declaration names.
    QTest::newRow("non-ASCII name") << kind("3GP", profile("\xE6\x89\x8B\xE6\x9C\xBA", "phone"))
                                    << u"\u624B\u673A"_s << u"phone"_s;
}

void TestEncoderCommandLine::search()
{
    QFETCH(QByteArray, kinds);
    QFETCH(QString, name);
    QFETCH(QString, videoFormat);

    writeCatalogue(kinds);
    const QString line = lineFor(u"/v/a.wmv"_s, name);
    // A name that isn't found gives an empty line and no exception, unlike a broken catalogue.
    // Otherwise argument 4, the value behind "-vcodec", carries the mark.
    if (videoFormat.isEmpty())
        QCOMPARE(line, QString());
    else
        QCOMPARE(SplitCommandLine(line).at(4), videoFormat);
}

void TestEncoderCommandLine::emptyInputReadsNothing()
{
    // A missing catalogue raises an error, as catalogueErrorsPropagate() shows. An empty line here
    // therefore proves that an empty input returns before the file is opened.
    QVERIFY(QFile::remove(ProgramDirectory() + u"ConvertProfiles.xml"_s));
    QCOMPARE(lineFor(QString(), u"P"_s), QString());
}

void TestEncoderCommandLine::catalogueErrorsPropagate()
{
    // Returns the message of the error thrown, or an empty string if none was, so a missing error
    // fails the contains() checks below.
    const auto messageFor = [](const QString &name) {
        try {
            lineFor(u"/v/a.wmv"_s, name);
        } catch (const OrventoError &error) {
            return error.message();
        }
        return QString();
    };

    // A value that is no number is quoted in the message, while an empty one, as in the next case,
    // is reported by the name of its element.
    writeCatalogue(kind("3GP", profile("P", "h263", "15", "176x144", "aac", "8 kHz")));
    QVERIFY2(messageFor(u"P"_s).contains(u"\"8 kHz\""_s), qPrintable(messageFor(u"P"_s)));
    writeCatalogue(kind("3GP", profile("P", "h263", "")));
    QVERIFY2(messageFor(u"P"_s).contains(u"\"FrameRate\""_s), qPrintable(messageFor(u"P"_s)));
    // The XML comment splits the text of Name in two, which the reader refuses. The error arises
    // while "P" is being searched for, so a malformed name stops the search even in a profile that
    // isn't wanted, unlike a malformed number.
    writeCatalogue(kind("3GP", "<Profile><Name>a<!--c-->b</Name></Profile>"));
    QVERIFY2(messageFor(u"P"_s).contains(u"\"Name\""_s), qPrintable(messageFor(u"P"_s)));

    const QString path = ProgramDirectory() + u"ConvertProfiles.xml"_s;
    QVERIFY(QFile::remove(path));
    QVERIFY2(messageFor(u"P"_s).contains(path), qPrintable(messageFor(u"P"_s)));
}

void TestEncoderCommandLine::readsCatalogueOnEachCall()
{
    QVERIFY(!lineFor(u"/v/a.wmv"_s, u"P"_s).isEmpty());
    // Only the file changes between the calls, with the same input and settings. A catalogue kept
    // in memory would still find "P" and miss "Renamed".
    writeCatalogue(kind("3GP", profile("Renamed")));
    QCOMPARE(lineFor(u"/v/a.wmv"_s, u"P"_s), QString());
    QVERIFY(!lineFor(u"/v/a.wmv"_s, u"Renamed"_s).isEmpty());
}

void TestEncoderCommandLine::encoderSetting_data()
{
    // "{dir}" stands for the program directory, which is created anew for each row after this
    // table has been filled; encoderSetting() puts in the real path.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("program");

    QTest::newRow("default") << u"{dir}Ffmpeg"_s << u"{dir}Ffmpeg"_s;
    QTest::newRow("empty") << QString() << u"{dir}Ffmpeg"_s;
    // A relative setting is resolved against the program directory, not the working directory of
    // the process.
    QTest::newRow("relative") << u"bin/ffmpeg"_s << u"{dir}bin/ffmpeg"_s;
    QTest::newRow("absolute") << u"/usr/bin/ffmpeg"_s << u"/usr/bin/ffmpeg"_s;
    // Qt takes a path with a leading colon for a resource path. Here it must count as an ordinary
    // relative file name and get the program directory in front.
    QTest::newRow("colon is no resource path") << u":ffmpeg"_s << u"{dir}:ffmpeg"_s;
}

void TestEncoderCommandLine::encoderSetting()
{
    QFETCH(QString, setting);
    QFETCH(QString, program);

    GlobalVars.EncoderPath = setting.replace(u"{dir}"_s, ProgramDirectory());
    program.replace(u"{dir}"_s, ProgramDirectory());
    const QString line = lineFor(u"/v/a.wmv"_s, u"P"_s);
    QVERIFY2(line.startsWith(u'"' + program + u"\"  -i "_s), qPrintable(line));
    QCOMPARE(SplitCommandLine(line).constFirst(), program);
}

void TestEncoderCommandLine::catalogueValuesAreOneArgumentEach_data()
{
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("audio");

    QTest::newRow("an option after a blank") << u"h263 -y"_s << u"176x144"_s << u"aac"_s;
    QTest::newRow("blanks in every text") << u"h263 -f null"_s << u"176 x 144"_s << u"aac -map 0"_s;
    QTest::newRow("blanks around") << u" h263 "_s << u" 176x144"_s << u"aac "_s;
    QTest::newRow("tabs") << u"h263\t-y"_s << u"176x144\t"_s << u"\taac"_s;
    // Unescaped, the first value would read h263" -y " and its quotes would close the group around
    // it, leaving -y as an argument of its own.
    QTest::newRow("quotes closing a group") << u"h263\" -y \""_s << u"\"176x144\""_s << u"a\"\"c"_s;
    // The three values put a backslash before a quote, at the end of the text, and twice before a
    // quote. A backslash changes its meaning next to a quote, so escaping the quote alone would
    // not bring these back.
    QTest::newRow("backslashes before quotes") << u"h263\\\" -y"_s << u"176x144\\"_s << u"\\\\\"aac"_s;
    QTest::newRow("empty texts") << QString() << QString() << QString();
    QTest::newRow("only blanks") << u" "_s << u"\t"_s << u"  "_s;
    // The encoder reads these as its values, never as options of their own.
    QTest::newRow("leading minus") << u"-y"_s << u"-f"_s << u"-an"_s;
}

// Whatever a catalogue holds, each of its values is one argument in its
// place: a blank or a quote in a value never hands the encoder an option.
void TestEncoderCommandLine::catalogueValuesAreOneArgumentEach()
{
    QFETCH(QString, video);
    QFETCH(QString, size);
    QFETCH(QString, audio);

    // Escapes the markup signs, quotes included, so that the text can go into profile(); the XML
    // reader turns them back into the original.
    const auto xmlText = [](const QString &text) { return text.toHtmlEscaped().toUtf8(); };
    writeCatalogue(kind("3GP", profile("P", xmlText(video), "15", xmlText(size), xmlText(audio))));
    QStringList expected = expectedArguments(u"/v/a b.wmv"_s);
    // Indexes 4, 8 and 10 are the values behind "-vcodec", "-s" and "-acodec". Comparing the whole
    // list also shows that no extra argument has appeared.
    expected[4] = video;
    expected[8] = size;
    expected[10] = audio;
    const QString line = lineFor(u"/v/a b.wmv"_s, u"P"_s);
    QCOMPARE(SplitCommandLine(line), expected);
}

void TestEncoderCommandLine::namesSplitBackExactly_data()
{
    QTest::addColumn<QString>("input");

    QTest::newRow("blanks") << u"/videos/my  holiday .wmv"_s;
    QTest::newRow("quotes") << u"/videos/say \"hi\" \".wmv"_s;
    QTest::newRow("quote at the end") << u"/videos/a.wmv\""_s;
    // The backslash ends up directly before the closing quote of the argument and must not escape
    // it.
    QTest::newRow("trailing backslash") << u"/videos/a\\"_s;
    QTest::newRow("backslashes before a quote") << u"/videos/a\\\\\"b\\.wmv"_s;
    QTest::newRow("command substitution") << u"/videos/$(touch x) `touch y`.wmv"_s;
    QTest::newRow("shell characters") << u"/videos/a;b|c&d>e<f'g*.wmv"_s;
    QTest::newRow("leading minus") << u"/videos/-rf x.wmv"_s;
    QTest::newRow("option-like name") << u"/videos/\" -y -f null \".wmv"_s;
    QTest::newRow("newline and tab") << u"/videos/a\nb\tc.wmv"_s;
    QTest::newRow("non-ASCII") << u"/\u89C6\u9891/H\u00F6he \u624B\u673A.wmv"_s;
    QTest::newRow("relative starting with minus") << u"-y.wmv"_s;
    // Without a folder in front, ffmpeg would read "pipe:1" as its pipe protocol instead of a file
    // name.
    QTest::newRow("relative protocol") << u"pipe:1"_s;
}

void TestEncoderCommandLine::namesSplitBackExactly()
{
    QFETCH(QString, input);

    const QString line = lineFor(input, u"P"_s);
    // A relative input is expected with "./" in front, so "-y.wmv" becomes "./-y.wmv" and can't be
    // read as an option. The output gets the same prefix, since expectedArguments() derives it
    // from this name.
    const QString file = input.startsWith(u'/') ? input : u"./"_s + input;
    QCOMPARE(SplitCommandLine(line), expectedArguments(file));
}

void TestEncoderCommandLine::randomNamesSplitBackExactly()
{
    // A fixed seed keeps a failure reproducible.
    QRandomGenerator random(20260101);
    // Made up mostly of signs that matter to quoting, to a shell or to the search for the
    // extension, so that short names already mix them in awkward orders.
    const QString alphabet = u"ab.-/\\\" \t\n$`'()*;|&\u00E9\u624B"_s;
    for (int round = 0; round < 300; ++round) {
        // The leading slash keeps each name absolute, so no "./" is added and `input` can be
        // compared as it is.
        QString input = u"/r/"_s;
        // bounded() leaves out its upper limit, so a name gets 0 to 11 signs after the folder.
        const int length = random.bounded(12);
        for (int i = 0; i < length; ++i)
            input.append(alphabet.at(random.bounded(int(alphabet.size()))));
        const QString line = lineFor(input, u"P"_s);
        const QStringList arguments = SplitCommandLine(line);
        // QVERIFY2 is used in place of QCOMPARE so that a failure prints the whole line, from
        // which the name that caused it can be read.
        QVERIFY2(arguments == expectedArguments(input), qPrintable(line));
    }
}

void TestEncoderCommandLine::programDirectorySplitsBackExactly()
{
    const QString folder = m_dir->filePath(u"my \"programs\" $(x)\\"_s);
    QVERIFY(QDir().mkpath(folder));
    // Copied before the switch, while ProgramDirectory() still names the old folder; afterwards
    // the catalogue is looked for in the new one.
    QVERIFY(QFile::copy(ProgramDirectory() + u"ConvertProfiles.xml"_s, folder + u"/ConvertProfiles.xml"_s));
    SetProgramDirectory(folder);
    // The path that init() stored names the old folder, so the default has to be derived again
    // after the directory has changed.
    GlobalVars.EncoderPath = DefaultEncoderPath();

    const QString line = lineFor(u"/v/a.wmv"_s, u"P"_s);
    QCOMPARE(SplitCommandLine(line), expectedArguments(u"/v/a.wmv"_s));
    // expectedArguments() takes the program from ResolvedEncoderPath(), as the line does, so the
    // path is spelled out here as an independent check.
    QCOMPARE(SplitCommandLine(line).constFirst(), folder + u"/Ffmpeg"_s);
}

void TestEncoderCommandLine::keepAspectLine_data()
{
    QTest::addColumn<QByteArray>("profileXml");
    // Written as the pad filter takes it, width:height, while the pixel aspect is a fraction as
    // setsar takes it.
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("pixelAspect");

    // With pixels of 12/11 the picture is shown 176 * 12 / 11 = 192 units wide and 144 high, which
    // is 4:3.
    QTest::newRow("H.263 QCIF") << keepingAspect(profile("P")) << u"176:144"_s << u"12/11"_s;
    QTest::newRow("H.263 SQCIF") << keepingAspect(profile("P", "h263", "15", "128x96"), "128", "96")
                                 << u"128:96"_s << u"12/11"_s;
    // FrameSize holds the word "qcif", from which no width or height can be read, so 352:288 can
    // only come from the Width and Height elements.
    QTest::newRow("the frame is Width x Height, not FrameSize")
        << keepingAspect(profile("P", "h263", "15", "qcif"), "352", "288") << u"352:288"_s << u"12/11"_s;
    QTest::newRow("MPEG-4 has square pixels")
        << keepingAspect(profile("P", "mpeg4", "25", "320x240", "aac", "22050", "2"), "320", "240")
        << u"320:240"_s << u"1/1"_s;
    QTest::newRow("H.263+ writes the shape it is given")
        << keepingAspect(profile("P", "h263p"), "176", "144") << u"176:144"_s << u"1/1"_s;
    QTest::newRow("odd frame") << keepingAspect(profile("P", "mpeg4"), "175", "143") << u"175:143"_s
                               << u"1/1"_s;
}

// The filter takes the place of "-s S"; everything else stays where it was.
void TestEncoderCommandLine::keepAspectLine()
{
    QFETCH(QByteArray, profileXml);
    QFETCH(QString, frame);
    QFETCH(QString, pixelAspect);

    writeCatalogue(kind("3GP", profileXml));
    const QString line = lineFor(u"/v/a b.wmv"_s, u"P"_s);
    const QStringList arguments = SplitCommandLine(line);
    // "-vf" and its filter replace "-s" and its size one for one, so the count stays at the 16
    // that expectedArguments() has.
    QCOMPARE(arguments.size(), 16);
    QCOMPARE(arguments.at(7), u"-vf"_s);
    const QString filter = arguments.at(8);
    QVERIFY2(filter.startsWith(u"scale="_s), qPrintable(filter));
    // The comma and the colon around the frame tie the match to a whole pad size; without the
    // colon, 176:144 would also match the start of 176:1440.
    QVERIFY2(filter.contains(u",pad="_s + frame + u':'), qPrintable(filter));
    QVERIFY2(filter.endsWith(u",setsar="_s + pixelAspect), qPrintable(filter));
    // One argument as it is: nothing in it needs quoting.
    QVERIFY2(line.contains(u" -vf "_s + filter + u" -acodec "_s), qPrintable(line));

    // The same with a locale that writes a decimal comma.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const QString underFrench = lineFor(u"/v/a b.wmv"_s, u"P"_s);
    QLocale::setDefault(saved);
    QCOMPARE(underFrench, line);

    // Removes KeepAspect alone and leaves Width and Height in place, so any difference between the
    // two lines comes from that one element.
    writeCatalogue(kind("3GP", QByteArray(profileXml).replace("<KeepAspect>true</KeepAspect>", "")));
    QStringList withoutKeepAspect = SplitCommandLine(lineFor(u"/v/a b.wmv"_s, u"P"_s));
    QCOMPARE(withoutKeepAspect.at(7), u"-s"_s);
    // With the pair at 7 and 8 put in place of "-s" and its size, all other arguments must be
    // equal, position by position.
    withoutKeepAspect[7] = u"-vf"_s;
    withoutKeepAspect[8] = filter;
    QCOMPARE(arguments, withoutKeepAspect);
}

void TestEncoderCommandLine::keepAspectNamesSplitBackExactly_data()
{
    // Rows are added to the table of the test now being prepared, so calling the other data
    // function gives this test the same names.
    namesSplitBackExactly_data();
}

// No part of the input's name enters the filter.
void TestEncoderCommandLine::keepAspectNamesSplitBackExactly()
{
    QFETCH(QString, input);

    writeCatalogue(kind("3GP", keepingAspect(profile("P"))));
    // The filter is taken from a line for a plain name and then expected unchanged for each
    // awkward one.
    const QString filter = SplitCommandLine(lineFor(u"/v/a.wmv"_s, u"P"_s)).at(8);
    QStringList expected = expectedArguments(input.startsWith(u'/') ? input : u"./"_s + input);
    expected[7] = u"-vf"_s;
    expected[8] = filter;
    QCOMPARE(SplitCommandLine(lineFor(input, u"P"_s)), expected);
}

// A pass of a size-limited conversion adds its arguments after the filter,
// just before the output it names.
void TestEncoderCommandLine::keepAspectWithExtras()
{
    writeCatalogue(kind("3GP", keepingAspect(profile("P"))));
    const QString input = u"/v/a.wmv"_s;
    const QStringList plain = SplitCommandLine(lineFor(input, u"P"_s));
    TEncoderLineExtras extras;
    // The blank in "40 k" checks that extra arguments are quoted as well and come back in one
    // piece.
    extras.ArgumentsBeforeOutput = { u"-b:v"_s, u"40 k"_s, u"-pass"_s, u"1"_s };
    extras.Output = u"/tmp/pass one \"1\".3gp"_s;
    const QStringList arguments
        = SplitCommandLine(BuildEncoderCommandLine(input, u"P"_s, ResolvedEncoderPath(), extras));
    // The last plain argument is the default output. It is cut off because extras.Output takes its
    // place and must not follow it.
    QCOMPARE(arguments,
        plain.mid(0, plain.size() - 1) + extras.ArgumentsBeforeOutput + QStringList { extras.Output });
    QCOMPARE(arguments.at(7), u"-vf"_s);
}

void TestEncoderCommandLine::keepAspectErrors_data()
{
    QTest::addColumn<QByteArray>("elements");
    QTest::addColumn<QString>("message");

    QTest::newRow("KeepAspect neither true nor false")
        << QByteArray("<Width>176</Width><Height>144</Height><KeepAspect>yes</KeepAspect>")
        << u"\"KeepAspect\""_s;
    QTest::newRow("no Width") << QByteArray("<Height>144</Height><KeepAspect>true</KeepAspect>")
                              << u"\"Width\""_s;
    // The blank inside "1 44" makes the whole value invalid; reading must not stop at the 1.
    QTest::newRow("Height is no number")
        << QByteArray("<Width>176</Width><Height>1 44</Height><KeepAspect>true</KeepAspect>")
        << u"\"Height\""_s;
    QTest::newRow("Width 0") << QByteArray(
        "<Width>0</Width><Height>144</Height><KeepAspect>true</KeepAspect>")
                             << u"0x144"_s;
    // A height of 1 is refused just like 0, so being positive is not enough.
    QTest::newRow("Height 1") << QByteArray(
        "<Width>176</Width><Height>1</Height><KeepAspect>true</KeepAspect>")
                              << u"176x1"_s;
    // "-176" is a valid number and is refused for its size, which is why the message shows it as
    // part of the frame.
    QTest::newRow("negative Width") << QByteArray(
        "<Width>-176</Width><Height>144</Height><KeepAspect>true</KeepAspect>")
                                    << u"-176x144"_s;
}

void TestEncoderCommandLine::keepAspectErrors()
{
    QFETCH(QByteArray, elements);
    QFETCH(QString, message);

    writeCatalogue(kind("3GP", with(profile("P"), elements)));
    // Stays empty if nothing is thrown, so the checks below fail when the expected error does not
    // come.
    QString error;
    try {
        lineFor(u"/v/a.wmv"_s, u"P"_s);
    } catch (const OrventoError &caught) {
        error = caught.message();
    }
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY2(error.contains(ProgramDirectory() + u"ConvertProfiles.xml"_s), qPrintable(error));
}

// A profile's level puts the encoder's rate control (average, most and
// buffer) after its picture, and for MPEG-4 the profile and level the
// stream declares; a profile without one keeps its line.
void TestEncoderCommandLine::levelLine_data()
{
    QTest::addColumn<QByteArray>("profileXml");
    QTest::addColumn<QString>("arguments");

    QTest::newRow("H.263 level 10") << with(profile("P"), "<Level>10</Level>")
                                    << u"-vcodec h263 -r 15 -s 176x144 -b:v 48000 -maxrate 54400 -bufsize "
                                       u"16000 -trellis 1 -lmax 100000 -acodec aac -ar 8000 "
                                       u"-ac 1 \"/v/a.3gp\""_s;
    // Blanks around the level are ignored, whereas FrameSize and the format texts keep theirs.
    // Against level 10 all three rates grow sixfold, for example 48000 to 288000, while trellis
    // and lmax stay the same.
    QTest::newRow("H.263 level 30, CIF")
        << with(profile("P", "h263", "15", "352x288", "aac", "16000"), "<Level> 30 </Level>")
        << u"-vcodec h263 -r 15 -s 352x288 -b:v 288000 -maxrate 326400 -bufsize 96000 -trellis 1 -lmax "
           u"100000 -acodec aac -ar 16000 "
           u"-ac 1 \"/v/a.3gp\""_s;
    QTest::newRow("MPEG-4 Simple Profile level 3")
        << with(profile("P", "mpeg4", "25", "320x240", "aac", "22050", "2"), "<Level>3</Level>")
        << u"-vcodec mpeg4 -r 25 -s 320x240 -b:v 288000 -maxrate 326400 -bufsize 96000 -trellis 1 -lmax "
           u"100000 -profile:v 0 -level 3 "
           u"-acodec aac -ar 22050 -ac 2 \"/v/a.3gp\""_s;
    // MPEG-4 Visual codes level 0 of the Simple Profile as 8 in the stream's profile and level
    // field, so the declared number differs from the catalogue's. The rates are those of H.263
    // level 10.
    QTest::newRow("MPEG-4 level 0 declares 8")
        << with(profile("P", "mpeg4", "15", "176x144"), "<Level>0</Level>")
        << u"-vcodec mpeg4 -r 15 -s 176x144 -b:v 48000 -maxrate 54400 -bufsize 16000 -trellis 1 -lmax 100000 "
           u"-profile:v 0 -level 8 "
           u"-acodec aac -ar 8000 -ac 1 \"/v/a.3gp\""_s;
    QTest::newRow("an empty element is none") << with(profile("P"),
        "<Level></Level>") << u"-vcodec h263 -r 15 -s 176x144 -acodec aac -ar 8000 -ac 1 \"/v/a.3gp\""_s;
}

void TestEncoderCommandLine::levelLine()
{
    QFETCH(QByteArray, profileXml);
    QFETCH(QString, arguments);

    writeCatalogue(kind("3GP", profileXml));
    QCOMPARE(lineFor(u"/v/a.wmv"_s, u"P"_s),
        u'"' + ProgramDirectory() + u"Ffmpeg\"  -i \"/v/a.wmv\" "_s + arguments);
}

// A level the program does not know, or one the profile's own picture
// breaks, is the catalogue's fault: said with the profile and the file.
void TestEncoderCommandLine::levelErrors_data()
{
    QTest::addColumn<QByteArray>("profileXml");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown H.263 level")
        << with(profile("P"), "<Level>11</Level>") << u"names the level \"11\", which is no level of h263"_s;
    // Level 3 exists for mpeg4, as levelLine() shows, so the level must be looked up among those
    // of the profile's own video format.
    QTest::newRow("an MPEG-4 level for H.263")
        << with(profile("P"), "<Level>3</Level>") << u"names the level \"3\", which is no level of h263"_s;
    // At 15 frames a second only the picture breaks the level, and the next row breaks only the
    // rate, so each limit is tested by itself.
    QTest::newRow("CIF over level 10") << with(profile("P", "h263", "15", "352x288"),
        "<Level>10</Level>") << u"is made for level 10, but the picture 352x288 is larger than 176x144"_s;
    QTest::newRow("30 fps over level 10")
        << with(profile("P", "h263", "30", "176x144"), "<Level>10</Level>")
        << u"is made for level 10, but 30.00 frames a second at 176x144 are more than 15"_s;
    // A macroblock covers 16x16 pixels: 320x240 has 20 * 15 = 300 of them, more than the 99 of
    // this level.
    QTest::newRow("QVGA over MPEG-4 level 1")
        << with(profile("P", "mpeg4", "15", "320x240"), "<Level>1</Level>")
        << u"is made for Simple Profile level 1, but the picture 320x240 has more than 99 macroblocks"_s;
    // The picture itself fits level 3, but 300 macroblocks at 50 frames make 15000 a second, above
    // 11880. At 25 frames, as in levelLine(), it is 7500 and passes.
    QTest::newRow("QVGA at 50 fps over MPEG-4 level 3")
        << with(profile("P", "mpeg4", "50", "320x240"), "<Level>3</Level>")
        << u"but 50.00 frames a second at 320x240 are more than 11880 macroblocks a second"_s;
}

void TestEncoderCommandLine::levelErrors()
{
    QFETCH(QByteArray, profileXml);
    QFETCH(QString, message);

    writeCatalogue(kind("3GP", profileXml));
    QString error;
    try {
        lineFor(u"/v/a.wmv"_s, u"P"_s);
    } catch (const OrventoError &caught) {
        error = caught.message();
    }
    QVERIFY2(error.contains(message), qPrintable(error));
    // The message has to name the profile and the catalogue's path as well as the cause, so that
    // the entry at fault can be found.
    QVERIFY2(error.contains(u"\"P\""_s), qPrintable(error));
    QVERIFY2(error.contains(ProgramDirectory() + u"ConvertProfiles.xml"_s), qPrintable(error));
}

// The input's own options stand before it, and inputs after the first right
// behind it, before any option of the output, each one argument whatever
// its name.
void TestEncoderCommandLine::moreInputsComeFirst()
{
    TEncoderLineExtras extras;
    extras.InputOptions = { u"-ss"_s, u"10.000"_s };
    // The second name is relative and starts with a minus, so it must get "./" in front just as
    // the first input would.
    extras.MoreInputs = { u"/tmp/a \"b\"/sound.3gp"_s, u"-x.3gp"_s };
    extras.ArgumentsBeforeOutput = { u"-map"_s, u"1:a:0"_s };
    extras.Output = u"/v/out.3gp"_s;
    extras.SecondOutput = { u"-vn"_s, u"-af"_s, u"ebur128"_s, u"-f"_s, u"null"_s, u"-"_s };
    const QStringList arguments
        = SplitCommandLine(BuildEncoderCommandLine(u"/v/a.wmv"_s, u"P"_s, ResolvedEncoderPath(), extras));
    // Eight arguments follow the program: two input options, "-i" with the first input, and "-i"
    // with each of the two others. The parentheses around the list are needed because the macro
    // would otherwise split it at its commas.
    QCOMPARE(arguments.mid(1, 8),
        (QStringList { u"-ss"_s, u"10.000"_s, u"-i"_s, u"/v/a.wmv"_s, u"-i"_s, u"/tmp/a \"b\"/sound.3gp"_s,
            u"-i"_s, u"./-x.3gp"_s }));
    QCOMPARE(arguments.at(9), u"-vcodec"_s);
    // The last nine are the two arguments before the output, the output itself and the six of the
    // second output, in that order.
    QCOMPARE(arguments.mid(arguments.size() - 9),
        (QStringList { u"-map"_s, u"1:a:0"_s, u"/v/out.3gp"_s, u"-vn"_s, u"-af"_s, u"ebur128"_s, u"-f"_s,
            u"null"_s, u"-"_s }));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because a class with Q_OBJECT in a .cpp file needs its generated code in the same translation
// unit.
QTEST_GUILESS_MAIN(TestEncoderCommandLine)
#include "tst_encodercommandline.moc"
