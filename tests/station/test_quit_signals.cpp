// The pipe that carries SIGTERM and SIGINT to the event loop: a process out of descriptors
// cannot make it, and is told so as an error that says why, never stopped on the spot; once
// descriptors are free again the pipe is made and a signal comes through it.
#include "station/quit_signals.h"
#include "tests/support/test_common.h"
#include "text/error.h"

#include <QSignalSpy>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <sys/resource.h>
#include <unistd.h>

using namespace qvt;

class TestQuitSignals : public QObject {
    Q_OBJECT

private slots:
    void out_of_descriptors_the_pipe_is_an_error()
    {
        DescriptorsTaken taken;
        std::exception_ptr thrown;
        try {
            QuitSignals quit_signals;
        } catch (...) {
            thrown = std::current_exception();
        }
        taken.give_back();
        // Read once the descriptors are back: the sanitizers' type checks open files of their own.
        QString said;
        try {
            if (thrown)
                std::rethrow_exception(thrown);
        } catch (const Error &error) {
            said = error.message();
        }
        QVERIFY2(said.startsWith("SIGTERM and SIGINT cannot be caught for a clean stop") &&
                     said.endsWith(QString::fromLocal8Bit(std::strerror(EMFILE))),
                 qPrintable(said));

        QuitSignals quit_signals;
        QSignalSpy asked(&quit_signals, &QuitSignals::quit_requested);
        std::raise(SIGTERM);
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toInt(), SIGTERM);
    }
};

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "test_quit_signals.moc"
