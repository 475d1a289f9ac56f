// The desktop entry behind the menu item and "Open with": valid for the
// desktop's own checker, and it hands the chosen files to the program.
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString EntryPath = QStringLiteral(ORVENTO_SOURCE_DIR "/data/orvento.desktop");

// The value of `key` in the [Desktop Entry] group; null when it is missing.
QString entryValue(const QString &key)
{
    QFile file(EntryPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'['))
            inEntry = line == u"[Desktop Entry]"_s;
        else if (inEntry && line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return QString();
}
} // namespace

class TestDesktopEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void validatesClean()
    {
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(u"desktop-file-validate"_s, { EntryPath });
        if (!validate.waitForStarted())
            QSKIP("desktop-file-validate is not installed (package desktop-file-utils)");
        QVERIFY(validate.waitForFinished(30000));
        const QByteArray report = validate.readAll();
        QVERIFY2(report.isEmpty(), report.constData());
        QCOMPARE(validate.exitCode(), 0);
    }

    // The desktop passes the files as separate arguments (%F), never as one
    // text for a shell, and the program is the one on the PATH.
    void execTakesFiles()
    {
        QCOMPARE(entryValue(u"Exec"_s), u"orvento %F"_s);
        QCOMPARE(entryValue(u"Type"_s), u"Application"_s);
    }

    // "Open with" offers the program for the videos it converts: each type
    // is one the system knows under that very name (not an alias), is a
    // video, and the types the open dialog was made for are among them.
    void offersItselfForVideos()
    {
        const QString value = entryValue(u"MimeType"_s);
        QVERIFY(value.endsWith(u';'));
        const QStringList types = value.split(u';', Qt::SkipEmptyParts);
        QMimeDatabase database;
        for (const QString &name : types) {
            const QMimeType type = database.mimeTypeForName(name);
            QVERIFY2(type.isValid() && type.name() == name, qPrintable(name));
            QVERIFY2(name.startsWith(u"video/"_s) || name == u"application/vnd.ms-asf"_s, qPrintable(name));
        }
        QCOMPARE(QSet<QString>(types.cbegin(), types.cend()).size(), types.size());
        for (const QString &suffix :
            { u"wmv"_s, u"asf"_s, u"avi"_s, u"mpg"_s, u"mpeg"_s, u"mp4"_s, u"mkv"_s }) {
            const QString type
                = database.mimeTypeForFile(u"clip."_s + suffix, QMimeDatabase::MatchExtension).name();
            QVERIFY2(types.contains(type), qPrintable(suffix + u" → "_s + type));
        }
    }
};

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
