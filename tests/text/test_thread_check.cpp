// The check an object that lives on one thread makes where it is entered: quiet on its own thread
// and on the thread it was bound to, and a stop that names the call and both threads elsewhere.
// The stop ends the process, so it is watched from a second run of this program.
#include "text/thread_check.h"

#include <QProcess>
#include <QtTest>

using namespace qvt;

namespace {

constexpr char wrong_thread_run[] = "SKYVEX_THREAD_CHECK_WRONG";

// Run as the child: checks, from a thread called "intruder", an object bound to "owner".
[[noreturn]] void call_from_another_thread()
{
    QThread::currentThread()->setObjectName("owner");
    const ThreadCheck check;
    QThread *intruder = QThread::create([&] { check.check("Probe::write"); });
    intruder->setObjectName("intruder");
    intruder->start();
    intruder->wait();
    std::_Exit(0);
}

} // namespace

class TestThreadCheck : public QObject {
    Q_OBJECT
private slots:
    void quiet_on_its_own_thread()
    {
        const ThreadCheck check;
        check.check("Probe::write");
        QVERIFY(check.here());

        ThreadCheck moved;
        QThread worker;
        moved.bind(&worker);
        QVERIFY(!moved.here());
        bool seen_here = false;
        QObject target;
        target.moveToThread(&worker);
        worker.start();
        QMetaObject::invokeMethod(
            &target,
            [&] {
                moved.check("Probe::read");
                seen_here = moved.here();
            },
            Qt::BlockingQueuedConnection);
        worker.quit();
        worker.wait();
        QVERIFY(seen_here);
    }

    void stops_a_call_from_another_thread()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(wrong_thread_run, "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QByteArray said = child.readAllStandardError();
        QVERIFY2(said.contains("Probe::write: called on thread intruder, but it lives on thread owner"),
                 said.constData());
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(wrong_thread_run)) {
        QCoreApplication app(argc, argv);
        call_from_another_thread();
    }
    QCoreApplication app(argc, argv);
    TestThreadCheck test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_thread_check.moc"
