// The real executable, run as a person or a service manager would: settings beside it, the
// log in its current folder, and SIGTERM or SIGINT to stop it while a game server is connected.
#include "text/cp1251.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

quint16 free_port()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestQvtProcess : public QObject {
    Q_OBJECT
private slots:
    void a_signal_ends_the_program_through_its_shutdown_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void a_signal_ends_the_program_through_its_shutdown()
    {
        QFETCH(int, signal_number);
        QTemporaryDir dir;
        const QString program = dir.filePath("qvt");
        QVERIFY(QFile::copy(QStringLiteral(QVT_EXECUTABLE), program));
        const quint16 port = free_port();
        // 127.0.0.2 has no database: nothing of a developer's own server is touched.
        QFile ini(dir.filePath("main.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[connection]\r\nhost=127.0.0.2\r\nport=" + QByteArray::number(port) + "\r\n");
        ini.close();

        QProcess qvt;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        qvt.setProcessEnvironment(env);
        qvt.setWorkingDirectory(dir.path());
        qvt.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        qvt.start(program, {});
        QVERIFY(qvt.waitForStarted());

        QTcpSocket game;
        QVERIFY(QTest::qWaitFor(
            [&] {
                game.connectToHost(QHostAddress::LocalHost, port);
                return game.waitForConnected(200);
            },
            20000));
        QTest::qWait(300);
        game.write("Sokol 1 Yak-9 1");
        QVERIFY(game.waitForBytesWritten(5000));
        QTest::qWait(500); // the program has no other way to tell us it has read the text

        ::kill(pid_t(qvt.processId()), signal_number);
        QVERIFY(qvt.waitForFinished(20000));
        QCOMPARE(qvt.exitStatus(), QProcess::NormalExit);
        QCOMPARE(qvt.exitCode(), 0);

        const QList<QByteArray> lines = read_file(dir.filePath("QVT_last.log")).split('\n');
        QList<QByteArray> texts;
        for (const QByteArray &line : lines)
            if (!line.isEmpty())
                texts << line.mid(10).chopped(1); // without the stamp and the CR
        QCOMPARE(texts, (QList<QByteArray>{
                            ru("Ошибка соединения с базой данных"),
                            ru("Соединение с сервером localhost успешно установлено, начало передачи данных..."),
                            ru("Sokol зашел за red на Yak-9"),
                            // the join waited for a database that never came
                            ru("При выходе не записано в базу событий: 1")}));
    }
};

QTEST_MAIN(TestQvtProcess)
#include "test_qvt_process.moc"
