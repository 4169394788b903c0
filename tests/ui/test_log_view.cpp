// The log's view: the newest line is always in sight, and only the rows in sight are painted.
#include "log/event_log.h"
#include "ui/log_view.h"

#include <QScrollBar>
#include <QSet>
#include <QtTest>

using namespace qvt;

class CountingLog : public EventLog {
public:
    using EventLog::EventLog;
    QVariant data(const QModelIndex &index, int role) const override
    {
        ++asked;
        if (role == Qt::DisplayRole)
            shown << index.row();
        return EventLog::data(index, role);
    }
    mutable int asked = 0;
    mutable QSet<int> shown; // the rows whose text was asked for
};

class TestLogView : public QObject {
    Q_OBJECT
private slots:
    void the_newest_line_stays_in_sight_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("fewer lines than fit") << 3;
        QTest::newRow("exactly a view") << 7;
        QTest::newRow("many") << 1000;
    }
    void the_newest_line_stays_in_sight()
    {
        QFETCH(int, lines);
        CountingLog log([] { return QTime(9, 0); });
        LogView view;
        view.resize(529, 97);
        view.set_model(&log);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.verticalScrollBar()->setValue(0); // someone scrolled up
        for (int i = 0; i < lines; ++i)
            log.add_log(QStringLiteral("line ") + QString::number(i));
        log.publish_pending();

        // Worked out from the viewport alone: row r of a view scrolled to row `top` is the band
        // from (r - top) * item down, and is in sight when any of it is.
        const int height = view.viewport()->height();
        const int item = view.item_height();
        const int whole = std::max(1, height / item); // rows wholly in sight
        const int expected_top = std::max(0, lines - whole);
        QCOMPARE(view.top_row(), expected_top);
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());

        const auto check_painted = [&](int top) {
            const int last = std::min(lines, top + (height + item - 1) / item); // past the last row in sight
            log.asked = 0;
            log.shown.clear();
            view.viewport()->repaint();
            for (int row = top; row < last; ++row)
                QVERIFY2(log.shown.contains(row), qPrintable(QString("row %1 is in sight, not painted").arg(row)));
            for (const int row : std::as_const(log.shown))
                QVERIFY2(row >= top && row < last, qPrintable(QString("row %1 is out of sight, painted").arg(row)));
            QVERIFY2(log.asked <= whole + 1, qPrintable(QString::number(log.asked)));
        };
        check_painted(expected_top);
        if (QTest::currentTestFailed())
            return;
        // Scrolled back up, the row cut by the foot of the view shows in part and is painted.
        view.verticalScrollBar()->setValue(0);
        QCOMPARE(view.top_row(), 0);
        check_painted(0);
    }
};

QTEST_MAIN(TestLogView)
#include "test_log_view.moc"
