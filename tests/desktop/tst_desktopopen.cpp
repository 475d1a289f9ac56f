#include "desktop/desktopopen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
        && file.write(content) == content.size();
}
} // namespace

// The user's part of the desktop's application database is the test's own:
// one viewer for web pages; no browser on PATH and none in $BROWSER.
class TestDesktopOpen : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        const QString data = m_home.filePath(u"data"_s);
        const QString config = m_home.filePath(u"config"_s);
        QVERIFY(writeFile(data + u"/applications/pageviewer.desktop"_s,
            "[Desktop Entry]\nType=Application\nName=Page viewer\nExec=/bin/true %f\nMimeType=text/html;\n"));
        QVERIFY(writeFile(
            config + u"/mimeapps.list"_s, "[Default Applications]\ntext/html=pageviewer.desktop\n"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        // The system's folders give the type database (and whatever programs
        // the machine has: none takes the made-up type below).
        qputenv("XDG_DATA_DIRS", "/usr/share");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_home.filePath(u"none"_s)));
        qputenv("PATH", QFile::encodeName(m_home.filePath(u"bin"_s)));
        qunsetenv("BROWSER");
    }

    void whoWouldOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("opens");
        QTest::newRow("a web page") << u"Orvento.html"_s << QByteArray("<html><body>Help</body></html>")
                                    << true;
        QTest::newRow("a type without a program")
            << u"notes.orventotest"_s << QByteArray("\x01\x02\x03\x04", 4) << false;
        QTest::newRow("a missing page") << QString() << QByteArray() << false;
    }
    void whoWouldOpen()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, opens);
        QString path = m_home.filePath(u"no such page.html"_s);
        if (!name.isEmpty()) {
            path = m_home.filePath(name);
            QVERIFY(writeFile(path, content));
        }
        QCOMPARE(DesktopCanOpen(path), opens);
        // Nothing is opened where nothing would take it.
        if (!opens)
            QVERIFY(!OpenWithDesktop(path));
    }
};

QTEST_GUILESS_MAIN(TestDesktopOpen)
#include "tst_desktopopen.moc"
