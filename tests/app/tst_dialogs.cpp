/*
 * Runs TestDialogs as a standalone Qt Test program, with main() supplied by QTEST_MAIN.
 */
#include <QTest>
class TestDialogs : public QObject { Q_OBJECT };
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
