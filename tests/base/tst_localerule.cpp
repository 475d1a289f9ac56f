/*
 * Checks which character locale is chosen for a given locale name, and what applying that choice
 * does to the running process. The choice is tested on plain names first; then each case sets up
 * its own environment variables, applies the rule and reads the locale back from the C library.
 * Environment and locale are state of the whole process, so a scoped object has to be created
 * before the rule is applied and must outlive the checks.
 */
#include "base/localerule.h"

#include <clocale>
#include <cstdlib>
#include <QByteArray>
#include <QTest>
#include <vector>

// Sets the locale variables of the environment for one case and restores
// them, and the process's locale, afterwards.
class ScopedLocaleEnvironment
{
public:
    // A null pointer unsets the variable, which is not the same as setting it to an empty value.
    // The old values are saved before the first change.
    ScopedLocaleEnvironment(const char *lcAll, const char *lcCtype, const char *lang)
    {
        for (const char *name : kNames)
            m_saved.push_back({ name, qEnvironmentVariableIsSet(name), qgetenv(name) });
        set("LC_ALL", lcAll);
        set("LC_CTYPE", lcCtype);
        set("LANG", lang);
        // Without this, an LC_NUMERIC inherited from the caller would override LANG and change the
        // expected numeric locale.
        qunsetenv("LC_NUMERIC");
        // Start from "C" so that a setlocale(LC_ALL, "") that fails shows up
        // as "C", not as whatever an earlier case left behind.
        std::setlocale(LC_ALL, "C");
    }
    // The variables go back first, since setlocale with an empty name reads them to pick the
    // locale.
    ~ScopedLocaleEnvironment()
    {
        for (const auto &saved : m_saved) {
            if (saved.wasSet)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
        std::setlocale(LC_ALL, "");
    }
    // A copy would restore the environment a second time, possibly in the middle of a later case.
    Q_DISABLE_COPY_MOVE(ScopedLocaleEnvironment)

private:
    static void set(const char *name, const char *value)
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }

    // Includes each variable the constructor touches; one that is changed but not listed here
    // would leak into later cases.
    static constexpr const char *kNames[] = { "LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LANG" };
    struct Saved
    {
        const char *name;
        // Tells a variable that was set but empty from one that was not set, as the value is empty
        // in both cases.
        bool wasSet;
        QByteArray value;
    };
    std::vector<Saved> m_saved;
};

class TestLocaleRule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decision_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("expected");
        QTest::newRow("C") << QStringLiteral("C") << QStringLiteral("C.UTF-8");
        QTest::newRow("POSIX") << QStringLiteral("POSIX") << QStringLiteral("C.UTF-8");
        QTest::newRow("nothing") << QString() << QStringLiteral("C.UTF-8");
        QTest::newRow("C.UTF-8 stays") << QStringLiteral("C.UTF-8") << QStringLiteral("C.UTF-8");
        QTest::newRow("C.utf8 stays") << QStringLiteral("C.utf8") << QStringLiteral("C.utf8");
        QTest::newRow("user's UTF-8 locale stays")
            << QStringLiteral("de_DE.UTF-8") << QStringLiteral("de_DE.UTF-8");
        QTest::newRow("user's 8-bit locale stays")
            << QStringLiteral("en_US.ISO-8859-1") << QStringLiteral("en_US.ISO-8859-1");
        // The name is compared whole and, as the next row shows, with regard to case.
        QTest::newRow("C as a prefix only") << QStringLiteral("Ca_ES") << QStringLiteral("Ca_ES");
        QTest::newRow("lower-case c is a name of its own") << QStringLiteral("c") << QStringLiteral("c");
    }
    void decision()
    {
        QFETCH(QString, current);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(CharacterLocaleFor(current.toStdString())), expected);
    }

    void applied_data()
    {
        QTest::addColumn<QByteArray>("lcAll");
        QTest::addColumn<QByteArray>("lcCtype");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QByteArray>("ctype");
        QTest::addColumn<QByteArray>("numeric");
        // A null QByteArray leaves the variable unset.
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << QByteArray("C.UTF-8")
                                     << QByteArray("C");
        QTest::newRow("LC_ALL=C") << QByteArray("C") << QByteArray() << QByteArray() << QByteArray("C.UTF-8")
                                  << QByteArray("C");
        QTest::newRow("LANG=POSIX") << QByteArray() << QByteArray() << QByteArray("POSIX")
                                    << QByteArray("C.UTF-8") << QByteArray("C");
        // The environment's locale can't be set, so the process is still in "C" and gets the same
        // result as with nothing set.
        QTest::newRow("locale not installed") << QByteArray("xx_XX.UTF-8") << QByteArray() << QByteArray()
                                              << QByteArray("C.UTF-8") << QByteArray("C");
        // LC_CTYPE outranks LANG for characters, while the numeric locale still falls back to LANG
        // and stays "C".
        QTest::newRow("LC_CTYPE from the environment stays")
            << QByteArray() << QByteArray("C.utf8") << QByteArray("C") << QByteArray("C.utf8")
            << QByteArray("C");
        // LANG reaches the numeric locale as well, so the rule must leave the other categories as
        // the environment has them.
        QTest::newRow("only LC_CTYPE changes") << QByteArray() << QByteArray() << QByteArray("C.UTF-8")
                                               << QByteArray("C.UTF-8") << QByteArray("C.UTF-8");
    }
    void applied()
    {
        QFETCH(QByteArray, lcAll);
        QFETCH(QByteArray, lcCtype);
        QFETCH(QByteArray, lang);
        QFETCH(QByteArray, ctype);
        QFETCH(QByteArray, numeric);
        // The null checks are needed because constData() of a null QByteArray points to an empty
        // string, which would set the variable instead of unsetting it.
        ScopedLocaleEnvironment env(lcAll.isNull() ? nullptr : lcAll.constData(),
            lcCtype.isNull() ? nullptr : lcCtype.constData(), lang.isNull() ? nullptr : lang.constData());
        ApplyCharacterLocaleRule();
        // A null locale name only queries the current setting and changes nothing.
        QCOMPARE(QByteArray(std::setlocale(LC_CTYPE, nullptr)), ctype);
        QCOMPARE(QByteArray(std::setlocale(LC_NUMERIC, nullptr)), numeric);
    }

    // The rule exists for the C library's multibyte conversion (MediaInfo
    // converts wide file names with it): after it, a non-ASCII character
    // converts to its UTF-8 bytes even when the environment says "C".
    void wideNamesConvertToUtf8()
    {
        ScopedLocaleEnvironment env("C", nullptr, nullptr);
        ApplyCharacterLocaleRule();
        const wchar_t name[] = L"\u624B\u673A.avi";
        // Room to spare: two characters of three bytes each and four ASCII ones make 10 bytes.
        char bytes[64] = {};
        const size_t length = std::wcstombs(bytes, name, sizeof bytes);
        // wcstombs returns this value when a character has no form in the current locale, so it
        // must be ruled out before the length is used.
        QVERIFY(length != size_t(-1));
        QCOMPARE(QByteArray(bytes, qsizetype(length)), QStringLiteral(u"\u624B\u673A.avi").toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestLocaleRule)
#include "tst_localerule.moc"
