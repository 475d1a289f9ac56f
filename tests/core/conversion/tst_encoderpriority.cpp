/*
 * Checks how a stored priority number becomes a process priority: 0 to 3 select idle, normal, high
 * and real time, while 4 and 255, tested as numbers beyond them, fall back to idle.
 */
#include "core/conversion/encoderpriority.h"

#include <QTest>

class TestEncoderPriority : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void priorityRule_data()
    {
        QTest::addColumn<int>("priority");
        QTest::addColumn<int>("expected");
        QTest::newRow("0 idle") << 0 << int(ppIdle);
        QTest::newRow("1 normal") << 1 << int(ppNormal);
        QTest::newRow("2 high") << 2 << int(ppHigh);
        QTest::newRow("3 real time") << 3 << int(ppRealTime);
        QTest::newRow("4 idle") << 4 << int(ppIdle);
        QTest::newRow("255 idle") << 255 << int(ppIdle);
    }
    void priorityRule()
    {
        QFETCH(int, priority);
        QFETCH(int, expected);
        // 255 is the largest value that survives the narrowing to quint8.
        QCOMPARE(int(PriorityToProcessPriority(quint8(priority))), expected);
    }
};

QTEST_GUILESS_MAIN(TestEncoderPriority)
#include "tst_encoderpriority.moc"
