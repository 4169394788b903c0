// The log's view: the newest line is always in sight, and only the rows in sight are painted.
#include "log/event_log.h"
#include "ui/log_view.h"

#include <QScrollBar>
#include <QtTest>

class CountingLog : public EventLog {
public:
    using EventLog::EventLog;
    QVariant data(const QModelIndex &index, int role) const override
    {
        ++asked;
        return EventLog::data(index, role);
    }
    mutable int asked = 0;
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
            log.add_log("line " + QByteArray::number(i));
        log.publish_pending();
        const int visible = view.visible_rows();
        QCOMPARE(view.top_row(), std::max(0, lines - visible));
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        log.asked = 0;
        view.repaint();
        QVERIFY2(log.asked <= visible + 1, qPrintable(QString::number(log.asked)));
    }
};

QTEST_MAIN(TestLogView)
#include "test_log_view.moc"
