/*
 * Checks SplitCommandLine against a table: each row pairs a command line with the arguments
 * expected, and the test runs once per row.
 */
#include "process/commandline.h"

#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data();
    void split();
};

void TestCommandLine::split_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("arguments");

    // Leading, doubled and trailing blanks yield no empty arguments; a tab separates too.
    QTest::newRow("blanks separate") << u" a  b\tc "_qs << QStringList{u"a"_qs, u"b"_qs, u"c"_qs};
    QTest::newRow("quotes group") << u"\"a b\" c"_qs << QStringList{u"a b"_qs, u"c"_qs};
    // An empty pair of quotes keeps its place: three arguments, not two.
    QTest::newRow("empty quotes") << u"a \"\" b"_qs << QStringList{u"a"_qs, QString(), u"b"_qs};
}

void TestCommandLine::split()
{
    QFETCH(QString, line);
    QFETCH(QStringList, arguments);
    QCOMPARE(SplitCommandLine(line), arguments);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
