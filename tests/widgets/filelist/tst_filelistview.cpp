#include "widgets/filelist/filelistview.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <QImage>
#include <QStyle>
#include <QTest>
#include <QTextDocument>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(TJobState)

namespace {
const QList<TJobState> AllStates { TJobState::None, TJobState::Waiting, TJobState::Converting,
    TJobState::Converted, TJobState::Failed, TJobState::Skipped, TJobState::Stopped };

TFileItem fileItem(const QString &name)
{
    TFileItem item;
    item.Name = name;
    item.Path = u"/videos/"_s;
    item.Size = 123456;
    item.ModifiedDate = QDateTime(QDate(2024, 5, 6), QTime(7, 8));
    return item;
}

// What a tooltip shows: Qt renders the text as markup when it looks like it.
QString shownText(const QString &toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// How many pixels of two images of one size differ clearly (by more than a
// quarter of the range in some channel), so that a glyph drawn over a
// background counts and a shade of antialiasing does not.
int clearlyDifferentPixels(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            const int distance = std::max({ std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                std::abs(p.blue() - q.blue()) });
            if (distance > 64)
                ++count;
        }
    }
    return count;
}
} // namespace

class TestFileListView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TFileListView> m_list;

    // The row's name, state and reason, for comparing whole lists.
    QStringList rows() const
    {
        QStringList result;
        for (int row = 0; row < m_list->Count(); ++row) {
            result.append(m_list->Item(row).Name + u'|' + JobStateName(m_list->RowState(row)) + u'|'
                + m_list->RowReason(row));
        }
        return result;
    }

    // The part of a row where its icon goes: the style's margin, the icon
    // and a pixel, short of where the name begins.
    QImage iconArea(int row) const
    {
        const QRect rect = m_list->visualItemRect(m_list->topLevelItem(row));
        const int margin
            = m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_list.get()) + 1;
        const QRect area(rect.left(), rect.top(), margin + m_list->iconSize().width() + 1, rect.height());
        return m_list->viewport()->grab().toImage().copy(area).convertToFormat(QImage::Format_RGB32);
    }
    QImage wholeRow(int row) const
    {
        const QRect rect = m_list->visualItemRect(m_list->topLevelItem(row));
        return m_list->viewport()->grab().toImage().copy(rect).convertToFormat(QImage::Format_RGB32);
    }
    // The row's own colour, where neither name nor folder reaches.
    QColor rowBackground(int row) const
    {
        const QRect rect = m_list->visualItemRect(m_list->topLevelItem(row));
        return m_list->viewport()->grab().toImage().pixelColor(
            m_list->viewport()->width() - 2, rect.center().y());
    }

private Q_SLOTS:
    void init()
    {
        m_list = std::make_unique<TFileListView>();
        m_list->resize(370, 207);
        for (const QString &name : { u"a.avi"_s, u"b.wmv"_s, u"c.mpg"_s, u"d.avi"_s })
            m_list->AddItem(fileItem(name));
        m_list->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    }
    void cleanup() { m_list.reset(); }

    void stateShowsAsIconAndToolTip_data()
    {
        QTest::addColumn<TJobState>("state");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("none") << TJobState::None << QString() << QString();
        QTest::newRow("none with a reason") << TJobState::None << u"left over"_s << QString();
        QTest::newRow("waiting") << TJobState::Waiting << QString() << u"waiting"_s;
        QTest::newRow("converting") << TJobState::Converting << u"42%"_s << u"converting: 42%"_s;
        QTest::newRow("converted") << TJobState::Converted << QString() << u"converted"_s;
        QTest::newRow("failed") << TJobState::Failed << u"the encoder left no output file"_s
                                << u"failed: the encoder left no output file"_s;
        QTest::newRow("skipped") << TJobState::Skipped << u"the output exists"_s
                                 << u"skipped: the output exists"_s;
        QTest::newRow("stopped") << TJobState::Stopped << QString() << u"stopped"_s;
        // A reason that names a file is shown as written, never as markup.
        QTest::newRow("reason that looks like markup")
            << TJobState::Failed << u"<b>x</b>.avi & <br> more"_s << u"failed: <b>x</b>.avi & <br> more"_s;
        QTest::newRow("reason with blanks and a line break")
            << TJobState::Failed << u"<i>a  b</i>\nsecond line"_s << u"failed: <i>a  b</i>\nsecond line"_s;
    }
    void stateShowsAsIconAndToolTip()
    {
        QFETCH(TJobState, state);
        QFETCH(QString, reason);
        QFETCH(QString, toolTip);
        const QStringList textsBefore { m_list->RowText(1, TFileListView::Caption),
            m_list->RowText(1, TFileListView::Folder), m_list->RowText(1, TFileListView::SizeText),
            m_list->RowText(1, TFileListView::DateText), m_list->RowText(1, TFileListView::TypeText) };

        // Each state replaces the one before, None included.
        m_list->SetRowState(1, TJobState::Converting, u"earlier"_s);
        m_list->SetRowState(1, state, reason);
        const QTreeWidgetItem *item = m_list->topLevelItem(1);
        QCOMPARE(m_list->RowState(1), state);
        QCOMPARE(m_list->RowReason(1), state == TJobState::None ? QString() : reason);
        QCOMPARE(item->icon(0).isNull(), state == TJobState::None);
        QVERIFY(item->icon(1).isNull());
        for (const int column : { 0, 1 }) {
            const QString shown = item->toolTip(column);
            QCOMPARE(shownText(shown), toolTip);
            if (!Qt::mightBeRichText(toolTip))
                QCOMPARE(shown, toolTip);
        }
        const QStringList textsAfter { m_list->RowText(1, TFileListView::Caption),
            m_list->RowText(1, TFileListView::Folder), m_list->RowText(1, TFileListView::SizeText),
            m_list->RowText(1, TFileListView::DateText), m_list->RowText(1, TFileListView::TypeText) };
        QCOMPARE(textsAfter, textsBefore);
        // The other rows are untouched.
        for (const int row : { 0, 2, 3 }) {
            QCOMPARE(m_list->RowState(row), TJobState::None);
            QVERIFY(m_list->topLevelItem(row)->icon(0).isNull());
            QVERIFY(m_list->topLevelItem(row)->toolTip(0).isEmpty());
        }
    }

    // The state belongs to its row: moving rows, deleting another row and
    // clearing the list take it along; a new row has none.
    void stateStaysWithItsRow()
    {
        m_list->SetRowState(0, TJobState::Converted, QString());
        m_list->SetRowState(1, TJobState::Failed, u"no output"_s);
        m_list->SetRowState(2, TJobState::Converting, QString());
        QCOMPARE(rows(),
            (QStringList {
                u"a.avi|converted|"_s, u"b.wmv|failed|no output"_s, u"c.mpg|converting|"_s, u"d.avi||"_s }));

        // As a drag of the first row to the end does.
        QVERIFY(m_list->MoveRow(0, 4));
        QCOMPARE(rows(),
            (QStringList {
                u"b.wmv|failed|no output"_s, u"c.mpg|converting|"_s, u"d.avi||"_s, u"a.avi|converted|"_s }));
        QVERIFY(m_list->MoveRow(2, 0));
        QCOMPARE(rows(),
            (QStringList {
                u"d.avi||"_s, u"b.wmv|failed|no output"_s, u"c.mpg|converting|"_s, u"a.avi|converted|"_s }));
        QCOMPARE(m_list->topLevelItem(1)->toolTip(1), u"failed: no output"_s);
        QVERIFY(m_list->topLevelItem(0)->toolTip(0).isEmpty());
        QVERIFY(m_list->topLevelItem(0)->icon(0).isNull());
        QVERIFY(!m_list->topLevelItem(3)->icon(0).isNull());

        // A refused move changes nothing.
        m_list->setRowChangeCheck([] { return false; });
        QVERIFY(!m_list->MoveRow(3, 0));
        m_list->setRowChangeCheck({});

        m_list->DeleteRow(0);
        QCOMPARE(rows(),
            (QStringList { u"b.wmv|failed|no output"_s, u"c.mpg|converting|"_s, u"a.avi|converted|"_s }));
        m_list->DeleteRow(1);
        QCOMPARE(rows(), (QStringList { u"b.wmv|failed|no output"_s, u"a.avi|converted|"_s }));
        QCOMPARE(m_list->topLevelItem(1)->toolTip(0), u"converted"_s);

        m_list->Clear();
        m_list->AddItem(fileItem(u"b.wmv"_s));
        QCOMPARE(rows(), QStringList { u"b.wmv||"_s });
        QVERIFY(m_list->topLevelItem(0)->icon(0).isNull());
        QVERIFY(m_list->topLevelItem(0)->toolTip(0).isEmpty());
    }

    // States appear while the user looks at the list: no row may grow or
    // move for them. With a font as tall as the icon or taller, a row is as
    // high as in a list that shows no icons at all.
    void rowHeightStays_data()
    {
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("the window's 11 px") << 11;
        QTest::newRow("16 px") << 16;
        QTest::newRow("8 px, below the icon") << 8;
    }
    void rowHeightStays()
    {
        QFETCH(int, pixelSize);
        QFont font(u"MS Sans Serif"_s);
        font.setPixelSize(pixelSize);
        m_list->setFont(font);
        QTreeWidget iconless;
        iconless.setFont(font);
        iconless.setColumnCount(4);
        iconless.setRootIsDecorated(false);
        iconless.addTopLevelItem(new QTreeWidgetItem(QStringList { u"a.avi"_s, u"/videos/"_s }));
        iconless.resize(370, 207);
        iconless.show();
        QVERIFY(QTest::qWaitForWindowExposed(&iconless));
        const int lineHeight = iconless.visualItemRect(iconless.topLevelItem(0)).height();

        const auto heights = [this] {
            m_list->doItemsLayout();
            QList<int> result;
            for (int row = 0; row < m_list->Count(); ++row)
                result.append(m_list->visualItemRect(m_list->topLevelItem(row)).height());
            return result;
        };
        const QList<int> plain = heights();
        QCOMPARE(plain.constFirst(), std::max(lineHeight, m_list->iconSize().height()));
        m_list->SetRowState(0, TJobState::Converting, QString());
        QCOMPARE(heights(), plain);
        for (int row = 1; row < m_list->Count(); ++row)
            m_list->SetRowState(row, AllStates.at(row + 1), QString());
        QCOMPARE(heights(), plain);
    }

    void rowOutOfRangeIsLeftAlone()
    {
        m_list->SetRowState(-1, TJobState::Failed, u"x"_s);
        m_list->SetRowState(m_list->Count(), TJobState::Failed, u"x"_s);
        for (int row = 0; row < m_list->Count(); ++row)
            QCOMPARE(m_list->RowState(row), TJobState::None);
        QCOMPARE(m_list->RowState(-1), TJobState::None);
        QCOMPARE(m_list->RowState(m_list->Count()), TJobState::None);
        QVERIFY(m_list->RowReason(m_list->Count()).isEmpty());
    }

    // As drawn: every state has an icon of its own, clearly visible on white
    // and on a selected row, and None gives back the row exactly as it was.
    void iconsAsDrawn_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::newRow("on white") << false;
        QTest::newRow("on the selection") << true;
    }
    void iconsAsDrawn()
    {
        QFETCH(bool, selected);
        m_list->SelectRow(selected ? 1 : -1);
        const QImage plainRow = wholeRow(1);
        const QColor background = rowBackground(1);
        QCOMPARE(background == QColor(Qt::white), !selected);
        QImage flat = iconArea(1);
        flat.fill(background);

        QList<QImage> drawn;
        for (const TJobState state : AllStates) {
            if (state == TJobState::None)
                continue;
            m_list->SetRowState(1, state, u"reason"_s);
            const QImage image = iconArea(1);
            // Fewer than an icon's width of pixels that stand out cannot be
            // made out at a glance.
            const int visible = clearlyDifferentPixels(image, flat);
            QVERIFY2(visible >= m_list->iconSize().width(),
                qPrintable(u"%1: %2 pixels stand out from the row"_s.arg(JobStateName(state)).arg(visible)));
            for (qsizetype other = 0; other < drawn.size(); ++other) {
                QVERIFY2(clearlyDifferentPixels(image, drawn.at(other)) >= 6,
                    qPrintable(u"%1 looks like %2"_s.arg(
                        JobStateName(state), JobStateName(AllStates.at(other + 1)))));
            }
            drawn.append(image);
        }

        m_list->SetRowState(1, TJobState::None, QString());
        QCOMPARE(wholeRow(1), plainRow);
    }
};

QTEST_MAIN(TestFileListView)
#include "tst_filelistview.moc"
