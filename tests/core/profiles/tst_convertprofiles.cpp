/*
 * Checks the ProfilesDef reader and writer against small XML files. A typical test builds XML
 * bytes, writes them into a temporary folder, loads them with LoadProfilesDef, then reads values
 * through the root, kind and profile wrappers. Failures are expected as OrventoError, whose
 * message must name the file, the field or the offending text. Functions ending in _data supply
 * table rows to the function of the same name without the suffix. The temporary folder is the only
 * state the tests share, and it is replaced before each function and each row.
 */
#include "base/orventoerror.h"
#include "core/profiles/convertprofiles.h"

#include <memory>
#include <optional>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Qt Test finds the test functions as private slots and runs them in the order declared. A new
// test therefore has to be listed under the slots, while helpers stay in the plain private section
// so that they are not run as tests.
class TestConvertProfiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this name by itself before every test function, and before every row of a
    // table-driven one.
    void init();

    void items_data();
    void items();
    void readsFieldsByName();
    void textReads_data();
    void textReads();
    void badTextContent_data();
    void badTextContent();
    void numbers_data();
    void numbers();
    void badNumbers_data();
    void badNumbers();
    void frameRateIgnoresLocale();
    void keepAspect_data();
    void keepAspect();
    void badFiles_data();
    void badFiles();
    void unreadableFile();
    void readsFileAnewOnEachLoad();
    void indexOutOfRange();
    void wrappersKeepDocumentAlive();
    void collectionOperations();
    void writers();

private:
    // With the default name, a second call within one test overwrites the first file. Some tests
    // count on this.
    QString write(const QByteArray &content, const QString &name = u"ConvertProfiles.xml"_s);
    TXMLProfileType loadProfile(const QByteArray &profileBody);

    // Owns the folder on disk; destroying the object removes the folder with its contents. Valid
    // only after init() has run.
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {
// Wraps the body in one kind holding one profile, so that both have index 0 and index 1 is already
// out of range. The body is inserted as it is, so callers pass finished markup and do their own
// escaping.
QByteArray catalogueWith(const QByteArray &profileBody)
{
    return "<?xml version=\"1.0\"?><ProfilesDef version=\"1.0\"><Kinds KindName=\"3GP\"><Profile>"
        + profileBody + "</Profile></Kinds></ProfilesDef>";
}

// Runs `read` and returns the message of the OrventoError it throws.
template<typename Read> QString errorOf(Read read)
{
    // An empty result means that nothing was thrown. Checks such as contains() on the message then
    // fail by themselves, so callers need no separate test that an error occurred. Exceptions of
    // other types pass through and fail the test.
    try {
        read();
    } catch (const OrventoError &error) {
        return error.message();
    }
    return QString();
}
} // namespace

void TestConvertProfiles::init()
{
    // The assignment destroys the folder of the previous test or row, so no file carries over from
    // one to the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestConvertProfiles::write(const QByteArray &content, const QString &name)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    // A test macro such as QVERIFY fails by returning without a value, which a function returning
    // QString cannot do, so a failed write ends the program instead. The size comparison also
    // catches partial writes. Empty content passes, since 0 bytes written equals size 0.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    // The local QFile closes on return, which flushes buffered bytes, so the caller can load the
    // path at once.
    return path;
}

TXMLProfileType TestConvertProfiles::loadProfile(const QByteArray &profileBody)
{
    // The root and the kind are temporaries that end with this statement. The returned profile has
    // to keep the document usable on its own, which wrappersKeepDocumentAlive() checks directly.
    return LoadProfilesDef(write(catalogueWith(profileBody))).Kinds(0).Profile(0);
}

void TestConvertProfiles::items_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("kindNames");
    QTest::addColumn<QList<int>>("profileCounts");

    QTest::newRow("empty root") << QByteArray("<ProfilesDef/>") << QStringList() << QList<int>();
    QTest::newRow("only comments and white space")
        << QByteArray("<ProfilesDef>\n  <!-- none yet -->\n  <!-- b -->\n</ProfilesDef>") << QStringList()
        << QList<int>();
    QTest::newRow("kind without profiles")
        << QByteArray("<ProfilesDef><Kinds KindName=\"3GP\"/></ProfilesDef>") << QStringList { u"3GP"_s }
        << QList<int> { 0 };
    // Matching is case sensitive and limited to direct children. Kind A holds five child nodes,
    // but only the two named exactly Profile count; "kinds" and Extra are skipped at the root,
    // which gives A, B and the counts 2, 1.
    QTest::newRow("other names and other case are not items") << QByteArray(
        "<ProfilesDef><kinds KindName=\"x\"/><Kinds KindName=\"A\"><profile/><Profile/>"
        "<Other/><!--c--><Profile/></Kinds><Extra/><Kinds KindName=\"B\"><Profile/></Kinds>"
        "</ProfilesDef>") << QStringList { u"A"_s, u"B"_s } << QList<int> { 2, 1 };
    // A null QString equals an empty one in QCOMPARE, so this row does not tell a missing
    // attribute from an empty one.
    QTest::newRow("missing KindName reads empty")
        << QByteArray("<ProfilesDef><Kinds><Profile/></Kinds></ProfilesDef>") << QStringList { QString() }
        << QList<int> { 1 };
}

void TestConvertProfiles::items()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, kindNames);
    QFETCH(QList<int>, profileCounts);

    const TXMLProfilesDefType root = LoadProfilesDef(write(xml));
    // A mismatch here leaves the function, so the loop below never indexes past the expected
    // lists.
    QCOMPARE(root.Count(), kindNames.size());
    for (int i = 0; i < root.Count(); ++i) {
        QCOMPARE(root.Kinds(i).KindName(), kindNames.at(i));
        QCOMPARE(root.Kinds(i).Count(), profileCounts.at(i));
    }
}

void TestConvertProfiles::readsFieldsByName()
{
    const QByteArray inOrder
        = "<Name>Mobile QCIF</Name><Description>small screen</Description><Comment/>"
          "<VideoFormat>h263</VideoFormat><FileType>3gp</FileType><FrameRate>15</FrameRate>"
          "<FrameSize>176x144</FrameSize><Width>176</Width><Height>144</Height>"
          "<AudioFormat>aac</AudioFormat><Frequency>8000</Frequency><Channel>1</Channel>";
    // The same fields in reverse order, with an unknown element and a comment between them. The
    // second Name and the lower-case name come after the real one, so the expected "Mobile QCIF"
    // shows that the first exact match wins.
    const QByteArray shuffled
        = "<Channel>1</Channel><Extra>x</Extra><Frequency>8000</Frequency><AudioFormat>aac</AudioFormat>"
          "<!-- note --><Height>144</Height><Width>176</Width><FrameSize>176x144</FrameSize>"
          "<FrameRate>15</FrameRate><FileType>3gp</FileType><VideoFormat>h263</VideoFormat>"
          "<Comment/><Description>small screen</Description><Name>Mobile QCIF</Name>"
          "<Name>second name</Name><name>lower case</name>";

    for (const QByteArray &body : { inOrder, shuffled }) {
        const TXMLProfilesDefType root = LoadProfilesDef(write(catalogueWith(body)));
        QCOMPARE(root.Version(), u"1.0"_s);
        const TXMLProfileType profile = root.Kinds(0).Profile(0);
        QCOMPARE(profile.Name(), u"Mobile QCIF"_s);
        QCOMPARE(profile.Description(), u"small screen"_s);
        QCOMPARE(profile.Comment(), QString());
        QCOMPARE(profile.VideoFormat(), u"h263"_s);
        QCOMPARE(profile.FileType(), u"3gp"_s);
        QCOMPARE(profile.FrameRate(), 15.0);
        QCOMPARE(profile.FrameSize(), u"176x144"_s);
        QCOMPARE(profile.Width(), 176);
        QCOMPARE(profile.Height(), 144);
        QCOMPARE(profile.AudioFormat(), u"aac"_s);
        QCOMPARE(profile.Frequency(), 8000);
        QCOMPARE(profile.Channel(), 1);
    }
}

void TestConvertProfiles::textReads_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("name");

    QTest::newRow("missing") << QByteArray("<Description>x</Description>") << QString();
    QTest::newRow("empty") << QByteArray("<Name></Name>") << QString();
    QTest::newRow("blanks kept") << QByteArray("<Name>  Mobile QCIF \n</Name>") << u"  Mobile QCIF \n"_s;
    // Needs a parser set to keep text nodes made of white space alone; one that drops them would
    // yield an empty name.
    QTest::newRow("only white space") << QByteArray("<Name> \t </Name>") << u" \t "_s;
    // Three kinds of reference are resolved here: named entities, a numeric character reference
    // and plain text around them. The result must still count as a single text, unlike the mixed
    // content in badTextContent_data().
    QTest::newRow("entities make one text")
        << QByteArray("<Name>Tom &amp; Jerry &#x4E2D;&lt;&quot;</Name>") << u"Tom & Jerry \u4E2D<\""_s;
    QTest::newRow("CDATA") << QByteArray("<Name><![CDATA[a <b> & c]]></Name>") << u"a <b> & c"_s;
    // The bytes are UTF-8 written out by hand: C3 B6 is U+00F6 and E6 89 8B is U+624B. A hex
    // escape takes in all hex digits that follow, so \xB6 ends properly only because the next
    // letter is h.
    QTest::newRow("non-ASCII") << QByteArray("<Name>H\xC3\xB6he \xE6\x89\x8B\xE6\x9C\xBA</Name>")
                               << u"H\u00F6he \u624B\u673A"_s;
}

void TestConvertProfiles::textReads()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, name);
    QCOMPARE(loadProfile(body).Name(), name);
}

void TestConvertProfiles::badTextContent_data()
{
    QTest::addColumn<QByteArray>("body");

    // Each row gives Name something other than a lone text or CDATA node. A comment alone is
    // already an error, although an empty Name reads as an empty string, and CDATA is accepted
    // alone but not next to text.
    QTest::newRow("child element") << QByteArray("<Name><b>x</b></Name>");
    QTest::newRow("text and element") << QByteArray("<Name>x<b/></Name>");
    QTest::newRow("comment beside text") << QByteArray("<Name>x<!-- c --></Name>");
    QTest::newRow("text around comment") << QByteArray("<Name>x<!-- c -->y</Name>");
    QTest::newRow("only a comment") << QByteArray("<Name><!-- c --></Name>");
    QTest::newRow("text and CDATA") << QByteArray("<Name>x<![CDATA[y]]></Name>");
    QTest::newRow("processing instruction") << QByteArray("<Name><?pi data?></Name>");
}

void TestConvertProfiles::badTextContent()
{
    QFETCH(QByteArray, body);
    const TXMLProfileType profile = loadProfile(body + "<VideoFormat>h263</VideoFormat>");
    // The bad Name must not stop the load or the reading of other fields; the error appears only
    // when Name itself is read.
    QCOMPARE(profile.VideoFormat(), u"h263"_s);
    const QString message = errorOf([&] { profile.Name(); });
    QVERIFY2(message.contains(u"\"Name\""_s), qPrintable(message));
    QVERIFY2(message.contains(m_dir->filePath(u"ConvertProfiles.xml"_s)), qPrintable(message));
}

void TestConvertProfiles::numbers_data()
{
    QTest::addColumn<QByteArray>("frameRate");
    QTest::addColumn<double>("expected");

    // Only the frame rate varies by row. The integer limits are fixed in numbers() and are checked
    // again with each row.
    QTest::newRow("whole") << QByteArray("15") << 15.0;
    QTest::newRow("fraction") << QByteArray("29.97") << 29.97;
    QTest::newRow("half") << QByteArray("12.5") << 12.5;
    QTest::newRow("exponent") << QByteArray("1e1") << 10.0;
}

void TestConvertProfiles::numbers()
{
    QFETCH(QByteArray, frameRate);
    QFETCH(double, expected);
    // The integer fields cover a negative value, the largest signed 32-bit value, zero and an
    // explicit plus sign.
    const TXMLProfileType profile = loadProfile("<FrameRate>" + frameRate
        + "</FrameRate><Frequency>-22050</Frequency><Channel>2147483647</Channel>"
          "<Width>0</Width><Height>+144</Height>");
    QCOMPARE(profile.FrameRate(), expected);
    QCOMPARE(profile.Frequency(), -22050);
    QCOMPARE(profile.Channel(), 2147483647);
    QCOMPARE(profile.Width(), 0);
    QCOMPARE(profile.Height(), 144);
}

void TestConvertProfiles::badNumbers_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty Frequency") << u"Frequency"_s << QByteArray();
    // An empty number is an error, while an empty text field reads as an empty string. The message
    // must then contain a pair of quotes with nothing between them.
    QTest::newRow("letters in Frequency") << u"Frequency"_s << QByteArray("8 kHz");
    QTest::newRow("fraction in Channel") << u"Channel"_s << QByteArray("1.5");
    // One more than 2147483647, the largest value numbers() accepts, so it must be refused rather
    // than wrapped or cut.
    QTest::newRow("Width beyond 32 bits") << u"Width"_s << QByteArray("2147483648");
    // Integers are decimal only. With automatic detection of the base, this text would be read as
    // 144.
    QTest::newRow("hexadecimal Height") << u"Height"_s << QByteArray("0x90");
    QTest::newRow("comma in FrameRate") << u"FrameRate"_s << QByteArray("29,97");
    QTest::newRow("letters in FrameRate") << u"FrameRate"_s << QByteArray("fast");
    // Qt's own text-to-double conversion accepts "inf" and "nan", so a successful conversion is
    // not enough: the reader has to refuse values that are not finite.
    QTest::newRow("infinite FrameRate") << u"FrameRate"_s << QByteArray("inf");
    QTest::newRow("not a number FrameRate") << u"FrameRate"_s << QByteArray("nan");
}

void TestConvertProfiles::badNumbers()
{
    QFETCH(QString, field);
    QFETCH(QByteArray, text);

    const QByteArray tag = field.toUtf8();
    // The load succeeds: a value is converted only when it is read.
    const TXMLProfileType profile = loadProfile("<Name>n</Name><" + tag + ">" + text + "</" + tag + ">");
    QCOMPARE(profile.Name(), u"n"_s);

    // Maps the row's field name to its getter. Any name without a branch of its own ends at
    // Height, so a row for a new field needs a new branch too.
    const QString message = errorOf([&] {
        if (field == u"FrameRate")
            profile.FrameRate();
        else if (field == u"Frequency")
            profile.Frequency();
        else if (field == u"Channel")
            profile.Channel();
        else if (field == u"Width")
            profile.Width();
        else
            profile.Height();
    });
    QVERIFY2(message.contains(u'"' + field + u'"'), qPrintable(message));
    QVERIFY2(message.contains(u'"' + QString::fromUtf8(text) + u'"'), qPrintable(message));
}

void TestConvertProfiles::keepAspect_data()
{
    QTest::addColumn<QByteArray>("body");
    // 1 yes, 0 no, -1 the read fails.
    QTest::addColumn<int>("expected");

    // Absent, empty and blank elements all mean no. Otherwise the text is trimmed and compared
    // without regard to case, and only true, false, 1 and 0 are valid.
    QTest::newRow("absent") << QByteArray("<Name>n</Name>") << 0;
    QTest::newRow("empty") << QByteArray("<KeepAspect/>") << 0;
    QTest::newRow("only blanks") << QByteArray("<KeepAspect> \n </KeepAspect>") << 0;
    QTest::newRow("true") << QByteArray("<KeepAspect>true</KeepAspect>") << 1;
    QTest::newRow("TRUE") << QByteArray("<KeepAspect>TRUE</KeepAspect>") << 1;
    QTest::newRow("True with blanks around") << QByteArray("<KeepAspect>\n  True </KeepAspect>") << 1;
    QTest::newRow("1") << QByteArray("<KeepAspect>1</KeepAspect>") << 1;
    QTest::newRow("false") << QByteArray("<KeepAspect>false</KeepAspect>") << 0;
    QTest::newRow("False") << QByteArray("<KeepAspect>False</KeepAspect>") << 0;
    QTest::newRow("0") << QByteArray("<KeepAspect>0</KeepAspect>") << 0;
    QTest::newRow("the first element counts")
        << QByteArray("<KeepAspect>true</KeepAspect><KeepAspect>false</KeepAspect>") << 1;
    QTest::newRow("other case of the name is another element")
        << QByteArray("<keepaspect>true</keepaspect>") << 0;
    QTest::newRow("yes") << QByteArray("<KeepAspect>yes</KeepAspect>") << -1;
    QTest::newRow("2") << QByteArray("<KeepAspect>2</KeepAspect>") << -1;
    // Would pass if the text were converted to a number first; it fails because the whole text
    // must match.
    QTest::newRow("01") << QByteArray("<KeepAspect>01</KeepAspect>") << -1;
    QTest::newRow("trailing letters") << QByteArray("<KeepAspect>truex</KeepAspect>") << -1;
    // Contains a valid word, so a search within the text would wrongly accept it.
    QTest::newRow("two words") << QByteArray("<KeepAspect> not false </KeepAspect>") << -1;
}

void TestConvertProfiles::keepAspect()
{
    QFETCH(QByteArray, body);
    QFETCH(int, expected);

    const TXMLProfileType profile = loadProfile(body);
    if (expected >= 0) {
        QCOMPARE(profile.KeepAspect(), expected == 1);
        return;
    }
    const QString message = errorOf([&] { profile.KeepAspect(); });
    QVERIFY2(message.contains(u"\"KeepAspect\""_s), qPrintable(message));
    QVERIFY2(message.contains(m_dir->filePath(u"ConvertProfiles.xml"_s)), qPrintable(message));
    // Takes the raw text from the DOM, since the getter throws. The message quotes it trimmed: "
    // not false " must appear as "not false".
    const QString text = profile.DOMElement().firstChildElement(u"KeepAspect"_s).text().trimmed();
    QVERIFY2(message.contains(u'"' + text + u'"'), qPrintable(message));
}

void TestConvertProfiles::frameRateIgnoresLocale()
{
    // A default-constructed QLocale is a copy of the current default, so it has to be taken before
    // the next line changes it.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const TXMLProfileType profile = loadProfile("<FrameRate>29.97</FrameRate>");
    const double value = profile.FrameRate();
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the German locale, with its decimal comma, in force for later tests.
    QLocale::setDefault(saved);
    QCOMPARE(value, 29.97);
}

void TestConvertProfiles::badFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    // The reason is a fragment the message must contain. Input that is not well-formed XML must
    // yield a message mentioning a line; the other rows parse as far as a specific rule, and their
    // message names it.
    QTest::newRow("empty file") << QByteArray() << u"line"_s;
    QTest::newRow("not closed") << QByteArray("<ProfilesDef><Kinds>") << u"line"_s;
    QTest::newRow("mismatched tags") << QByteArray("<ProfilesDef></Kinds>") << u"line"_s;
    QTest::newRow("text only") << QByteArray("no XML here") << u"line"_s;
    QTest::newRow("two roots") << QByteArray("<ProfilesDef/><ProfilesDef/>") << u"line"_s;
    QTest::newRow("undeclared entity") << QByteArray("<ProfilesDef>&nbsp;</ProfilesDef>") << u"line"_s;
    // The quotes belong to the check: the message also holds the path, which ends in
    // ConvertProfiles.xml, and the bare word Profiles would match that.
    QTest::newRow("other root") << QByteArray("<Profiles><Kinds/></Profiles>") << u"\"Profiles\""_s;
    QTest::newRow("root in other case") << QByteArray("<profilesdef/>") << u"\"profilesdef\""_s;
    // Entity b stands for four times a, that is 40 characters. The expected message is about the
    // document type itself, so the declaration is refused whatever its entities expand to.
    QTest::newRow("internal DTD") << QByteArray(
        "<!DOCTYPE ProfilesDef [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
        "<ProfilesDef version=\"&b;\"/>")
                                  << u"document type"_s;
    // Well-formed, but 100000 levels deep. Code that handles nodes recursively could exhaust the
    // stack on this, so the load has to end in an ordinary error.
    QTest::newRow("nested too deep") << QByteArray("<ProfilesDef>" + QByteArray("<a>").repeated(100000)
        + QByteArray("</a>").repeated(100000) + "</ProfilesDef>")
                                     << u"nested"_s;
    QTest::newRow("external entity") << QByteArray(
        "<!DOCTYPE ProfilesDef [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<ProfilesDef><Kinds KindName=\"&x;\"/></ProfilesDef>")
                                     << u"document type"_s;
}

void TestConvertProfiles::badFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    const QString path = write(content);
    const QString message = errorOf([&] { LoadProfilesDef(path); });
    QVERIFY2(message.contains(u'"' + path + u'"'), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
}

void TestConvertProfiles::unreadableFile()
{
    const QString missing = m_dir->filePath(u"missing.xml"_s);
    QString message = errorOf([&] { LoadProfilesDef(missing); });
    QVERIFY2(message.contains(u'"' + missing + u'"'), qPrintable(message));

    // A folder in place of the file.
    message = errorOf([&] { LoadProfilesDef(m_dir->path()); });
    QVERIFY2(message.contains(u'"' + m_dir->path() + u'"'), qPrintable(message));

    const QString locked = write("<ProfilesDef/>", u"locked.xml"_s);
    // Removes all permissions, so that the file exists but cannot be opened.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    QFile probe(locked);
    // An account such as root can open the file regardless of its permissions, and then the case
    // cannot be produced. The skip comes last so that the missing file and the folder are checked
    // everywhere.
    if (probe.open(QIODevice::ReadOnly))
        QSKIP("running with rights that ignore file permissions");
    message = errorOf([&] { LoadProfilesDef(locked); });
    QVERIFY2(message.contains(u'"' + locked + u'"'), qPrintable(message));
}

void TestConvertProfiles::readsFileAnewOnEachLoad()
{
    const QString path = write(catalogueWith("<Name>first</Name>"));
    const TXMLProfilesDefType before = LoadProfilesDef(path);
    // Same default name, so this replaces the file behind the root loaded above. That root must
    // keep its old content, and a new load of the same path must not return a cached document.
    write(catalogueWith("<Name>second</Name>"));
    QCOMPARE(before.Kinds(0).Profile(0).Name(), u"first"_s);
    QCOMPARE(LoadProfilesDef(path).Kinds(0).Profile(0).Name(), u"second"_s);
}

void TestConvertProfiles::indexOutOfRange()
{
    const TXMLProfilesDefType root = LoadProfilesDef(write(catalogueWith("<Name>n</Name>")));
    // The catalogue has one kind with one profile, so these are the nearest indexes on either side
    // of the only valid one, 0.
    for (const int index : { -1, 1 }) {
        QVERIFY(!errorOf([&] { root.Kinds(index); }).isEmpty());
        QVERIFY(!errorOf([&] { root.Kinds(0).Profile(index); }).isEmpty());
    }
}

void TestConvertProfiles::wrappersKeepDocumentAlive()
{
    // Under AddressSanitizer a profile read after its root is gone would show
    // as a use after free.
    std::optional<TXMLProfileType> profile;
    {
        const TXMLProfilesDefType root = LoadProfilesDef(write(catalogueWith("<Name>kept</Name>")));
        // The optional is declared outside the block and filled inside it, so the profile outlives
        // both the root and the temporary kind.
        profile = root.Kinds(0).Profile(0);
    }
    QCOMPARE(profile->Name(), u"kept"_s);
}

void TestConvertProfiles::collectionOperations()
{
    TXMLProfilesDefType root = LoadProfilesDef(
        write("<ProfilesDef><Kinds KindName=\"A\"/><!--c--><Kinds KindName=\"B\"/><Other/></ProfilesDef>"));
    QCOMPARE(root.Count(), 2);

    // Setting the name on the returned wrapper changes the item inside the document. Starting from
    // A, B the order becomes A, B, D, then A, B, C, D, then 0, A, B, C, D. Positions count Kinds
    // elements only, so the comment between A and B does not shift them.
    root.Add().SetKindName(u"D"_s);
    root.Insert(2).SetKindName(u"C"_s);
    root.Insert(0).SetKindName(u"0"_s);
    QStringList names;
    for (int i = 0; i < root.Count(); ++i)
        names << root.Kinds(i).KindName();
    QCOMPARE(names, (QStringList { u"0"_s, u"A"_s, u"B"_s, u"C"_s, u"D"_s }));
    // Five items exist at this point, so 6 lies beyond even the position just after the last one.
    QVERIFY(!errorOf([&] { root.Insert(6); }).isEmpty());

    root.Delete(0);
    QCOMPARE(root.Kinds(0).KindName(), u"A"_s);
    const TXMLKindsType c = root.Kinds(2);
    // Remove returns the index the item had: after Delete(0) the list is A, B, C, D, so C is at 2.
    // The wrapper stays usable afterwards, and removing it again reports -1 instead of throwing.
    // A, B, D remain.
    QCOMPARE(root.Remove(c), 2);
    QCOMPARE(root.Remove(c), -1);
    QCOMPARE(root.Count(), 3);
    QCOMPARE(root.Kinds(2).KindName(), u"D"_s);
    QVERIFY(root.Node(1).DOMElement() == root.Kinds(1).DOMElement());

    TXMLKindsType kind = root.Kinds(0);
    // Add and Insert work the same way one level down: p1 is appended, then p0 goes in front of
    // it.
    kind.Add().SetName(u"p1"_s);
    kind.Insert(0).SetName(u"p0"_s);
    QCOMPARE(kind.Count(), 2);
    QCOMPARE(kind.Profile(0).Name(), u"p0"_s);
    kind.Clear();
    QCOMPARE(kind.Count(), 0);

    root.Clear();
    QCOMPARE(root.Count(), 0);
    // Clearing removes items only: the other element stays.
    QVERIFY(!root.DOMElement().firstChildElement(u"Other"_s).isNull());

    // The root was loaded without a version attribute, so the setter has to create it.
    root.SetVersion(u"2.0"_s);
    QCOMPARE(root.Version(), u"2.0"_s);
}

void TestConvertProfiles::writers()
{
    // This Name could not be read, because it mixes text and a comment. SetName must replace the
    // whole content, not just the text, for Name() to succeed below. Frequency already exists,
    // while the other fields have to be created by their setters.
    TXMLProfileType profile = loadProfile("<Name>old<!--c--></Name><Frequency>8000</Frequency>");
    profile.SetName(u"new"_s);
    profile.SetDescription(u"d"_s);
    profile.SetComment(u"c"_s);
    profile.SetVideoFormat(u"mpeg4"_s);
    profile.SetFileType(u"3gp"_s);
    profile.SetFrameRate(29.97);
    profile.SetFrameSize(u"320x240"_s);
    profile.SetWidth(320);
    profile.SetHeight(240);
    profile.SetAudioFormat(u"aac"_s);
    profile.SetFrequency(-22050);
    profile.SetChannel(2);

    QCOMPARE(profile.Name(), u"new"_s);
    QCOMPARE(profile.Description(), u"d"_s);
    QCOMPARE(profile.Comment(), u"c"_s);
    QCOMPARE(profile.VideoFormat(), u"mpeg4"_s);
    QCOMPARE(profile.FileType(), u"3gp"_s);
    QCOMPARE(profile.FrameRate(), 29.97);
    // QCOMPARE treats doubles as equal when they are merely close, so the stored text is compared
    // as well. It must be the short form with a decimal point, without stray digits.
    QCOMPARE(profile.DOMElement().firstChildElement(u"FrameRate"_s).text(), u"29.97"_s);
    QCOMPARE(profile.FrameSize(), u"320x240"_s);
    QCOMPARE(profile.Width(), 320);
    QCOMPARE(profile.Height(), 240);
    QCOMPARE(profile.AudioFormat(), u"aac"_s);
    QCOMPARE(profile.Frequency(), -22050);
    // The text must carry no group separator, which badly chosen locale formatting could add.
    QCOMPARE(profile.DOMElement().firstChildElement(u"Frequency"_s).text(), u"-22050"_s);
    QCOMPARE(profile.Channel(), 2);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestConvertProfiles)
#include "tst_convertprofiles.moc"
