#include "widgets/filelist/filelistview.h"

#include <memory>
#include <QHelpEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {
TFileItem fileItem(const QString &name)
{
    TFileItem item;
    item.Name = name;
    item.Path = u"/videos/"_s;
    item.Size = 123456;
    return item;
}

// What a tooltip shows, as Qt lays it out: its text, and the images it
// finds for its <img> elements (a null image for one it cannot load).
struct TShownToolTip
{
    QString Text;
    QList<QImage> Images;
};

TShownToolTip shown(const QString &toolTip)
{
    TShownToolTip result;
    QTextDocument document;
    document.setHtml(toolTip);
    result.Text = document.toPlainText();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QVariant resource
                = document.resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()));
            QImage image;
            if (resource.canConvert<QImage>())
                image = resource.value<QImage>();
            if (image.isNull())
                image = QImage::fromData(resource.toByteArray());
            result.Images.append(image);
        }
    }
    return result;
}
} // namespace

// The row's tooltip: state and reason, the expected size, and the stills of
// input and output, on the offscreen platform.
class TestFileListToolTip : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TFileListView> m_list;

    // A PNG of `width` x `height` in one colour, in a folder and under a
    // name that markup and URLs must both carry as written.
    QString still(const QString &name, int width, int height, QColor color)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        const QString path = m_dir.filePath(name);
        return image.save(path, "PNG") ? path : QString();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void init()
    {
        m_list = std::make_unique<TFileListView>();
        m_list->resize(370, 207);
        for (const QString &name : { u"a.avi"_s, u"b.wmv"_s })
            m_list->AddItem(fileItem(name));
        m_list->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    }
    void cleanup()
    {
        QToolTip::hideText();
        m_list.reset();
    }

    // Every part that is there shows, in order; the reason as written even
    // where it looks like markup; a state alone keeps its plain tooltip.
    void textParts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << int(TJobState::None) << QString() << QString() << QString();
        QTest::newRow("state alone") << int(TJobState::Failed) << u"the output has no audio stream"_s
                                     << QString() << u"failed: the output has no audio stream"_s;
        QTest::newRow("size alone") << int(TJobState::None) << QString() << u"about 1.0 MB"_s
                                    << u"Expected size: about 1.0 MB"_s;
        QTest::newRow("state and size")
            << int(TJobState::Converting) << u"fitting: second pass, try 2"_s << u"at most 300 KB"_s
            << u"converting: fitting: second pass, try 2\nExpected size: at most 300 KB"_s;
        QTest::newRow("reason like markup")
            << int(TJobState::Failed) << u"<b>x</b> & <img src=\"y\">"_s << u"about 2 KB"_s
            << u"failed: <b>x</b> & <img src=\"y\">\nExpected size: about 2 KB"_s;
    }
    void textParts()
    {
        QFETCH(int, state);
        QFETCH(QString, reason);
        QFETCH(QString, expected);
        QFETCH(QString, text);
        m_list->SetRowState(1, TJobState(state), reason);
        m_list->SetRowExpectedSize(1, expected);
        QCOMPARE(m_list->RowExpectedSize(1), expected);
        const QString toolTip = m_list->RowToolTip(1);
        const TShownToolTip tip = shown(toolTip);
        QCOMPARE(tip.Text.trimmed(), text);
        QVERIFY(tip.Images.isEmpty());
        for (int column = 0; column < m_list->columnCount(); ++column)
            QCOMPARE(m_list->topLevelItem(1)->toolTip(column), toolTip);
        if (expected.isEmpty() && state != int(TJobState::None) && !Qt::mightBeRichText(text))
            QCOMPARE(toolTip, text);
        // The other row says nothing.
        QVERIFY(m_list->RowToolTip(0).isEmpty());
        QVERIFY(m_list->topLevelItem(0)->toolTip(0).isEmpty());
    }

    // The stills show as images of their files, the input's captioned
    // "input", the output's with its size and verdict; a new state takes
    // the output's still away and keeps the input's.
    void stills()
    {
        const QString input = still(u"in put&<1>#%.png"_s, 160, 120, Qt::red);
        const QString output = still(u"out.png"_s, 160, 130, Qt::blue);
        QVERIFY(!input.isEmpty() && !output.isEmpty());
        m_list->SetRowExpectedSize(0, u"about 1.0 MB"_s);
        m_list->SetRowInputStill(0, input);
        TShownToolTip tip = shown(m_list->RowToolTip(0));
        QVERIFY(m_list->RowToolTip(0).contains(u"<img "_s));
        QCOMPARE(tip.Images.size(), 1);
        QCOMPARE(tip.Images.at(0).size(), QSize(160, 120));
        QCOMPARE(tip.Images.at(0).pixelColor(5, 5), QColor(Qt::red));
        QVERIFY(tip.Text.contains(u"Expected size: about 1.0 MB"_s));
        QVERIFY(tip.Text.contains(u"input"_s));

        m_list->SetRowState(0, TJobState::Converted, u"checked"_s);
        m_list->SetRowOutputStill(0, output, u"1.1 MB"_s);
        tip = shown(m_list->RowToolTip(0));
        QCOMPARE(tip.Images.size(), 2);
        QCOMPARE(tip.Images.at(1).size(), QSize(160, 130));
        QCOMPARE(tip.Images.at(1).pixelColor(5, 5), QColor(Qt::blue));
        QVERIFY2(tip.Text.contains(u"converted: checked"_s), qPrintable(tip.Text));
        QVERIFY2(tip.Text.contains(u"output: 1.1 MB, converted"_s), qPrintable(tip.Text));

        m_list->SetRowState(0, TJobState::Waiting, QString());
        tip = shown(m_list->RowToolTip(0));
        QCOMPARE(tip.Images.size(), 1);
        QCOMPARE(tip.Images.at(0).pixelColor(5, 5), QColor(Qt::red));
        QVERIFY(!tip.Text.contains(u"output"_s));

        // Without stills or size, the tooltip is the state's text again.
        m_list->SetRowInputStill(0, QString());
        m_list->SetRowExpectedSize(0, QString());
        QCOMPARE(m_list->RowToolTip(0), u"waiting"_s);
        m_list->SetRowState(0, TJobState::None, QString());
        QVERIFY(m_list->RowToolTip(0).isEmpty());
        // Rows out of range are left alone.
        m_list->SetRowInputStill(5, input);
        m_list->SetRowExpectedSize(-1, u"x"_s);
        QVERIFY(m_list->RowToolTip(5).isEmpty());
    }

    // Pointing at a row asks for its stills first: one set then shows in
    // this very tooltip, and one set while it is open shows at once.
    void pointingAsksForStills()
    {
        const QString input = still(u"pointed.png"_s, 160, 120, Qt::green);
        const QString output = still(u"pointed-out.png"_s, 160, 120, Qt::yellow);
        m_list->SetRowExpectedSize(1, u"about 5.0 MB"_s);
        m_list->SetRowState(1, TJobState::Converted, QString());
        QSignalSpy wanted(m_list.get(), &TFileListView::ToolTipWanted);
        connect(m_list.get(), &TFileListView::ToolTipWanted, this,
            [this, input](int row) { m_list->SetRowInputStill(row, input); });
        const QRect rect = m_list->visualItemRect(m_list->topLevelItem(1));
        QHelpEvent help(QEvent::ToolTip, rect.center(), m_list->viewport()->mapToGlobal(rect.center()));
        QCoreApplication::sendEvent(m_list->viewport(), &help);
        QCOMPARE(wanted.size(), 1);
        QCOMPARE(wanted.constFirst().at(0).toInt(), 1);
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY(QToolTip::text().contains(u"pointed.png"_s));
        QCOMPARE(shown(QToolTip::text()).Images.size(), 1);

        m_list->SetRowOutputStill(1, output, u"4.8 MB"_s);
        QVERIFY(QToolTip::text().contains(u"pointed-out.png"_s));
        QVERIFY(shown(QToolTip::text()).Text.contains(u"output: 4.8 MB, converted"_s));
        // Another row's change leaves the open tooltip alone.
        m_list->SetRowExpectedSize(0, u"about 9 KB"_s);
        QVERIFY(!QToolTip::text().contains(u"9 KB"_s));

        // Beside the rows nothing is asked for.
        const QPoint below(5, m_list->viewport()->height() - 3);
        QHelpEvent beside(QEvent::ToolTip, below, m_list->viewport()->mapToGlobal(below));
        QCoreApplication::sendEvent(m_list->viewport(), &beside);
        QCOMPARE(wanted.size(), 1);
    }
};

QTEST_MAIN(TestFileListToolTip)
#include "tst_filelisttooltip.moc"
