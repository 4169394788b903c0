#pragma once
// A busy day of a game server against the program, with faults: plays the crowd's events at
// 100 to 200 a second over one feed connection, kills, stops and restarts the database and the
// program on a seeded schedule (one fault at a time, each over before the next), then stops the
// program cleanly and has the oracle compare the tables with the ledger of what it sent.
#include "tools/soak_crowd.h"
#include "tools/soak_ledger.h"
#include "tools/soak_oracle.h"
#include "tools/soak_sampler.h"
#include "tools/soak_tables.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

struct SoakSettings {
    QString qvt;    // the program
    QString config; // its main.ini
    QString state;  // the folder it runs in (journal, alive note)
    QString out;    // where the ledger and the program's output go
    QString db_socket;
    QString db_pid_file;
    QString db_start; // a script that starts the database again after a kill
    quint16 feed_port = 0;
    int minutes = 30;
    quint32 seed = 0;
};

class SoakDriver : public QObject {
    Q_OBJECT
public:
    explicit SoakDriver(SoakSettings settings, QObject *parent = nullptr);

    void start();

signals:
    void finished(int exit_code);

private:
    enum class Phase { Running, Settling, Stopping, Done };

    qint64 now() const;
    void signal_program(int signal);
    void start_program(const QString &why);
    void on_program_finished(int code, QProcess::ExitStatus status);
    void try_connect();
    void on_connected();
    void on_socket_gone();
    void drop(const QString &cause);
    void tick();
    void send(const QList<SoakMessage> &messages, bool one_write);
    void record(const SoakMessage &message, qint64 ms);

    void schedule_fault();
    void deal();
    static bool ends_flights(const QString &fault);
    void inject();
    void fault_over();
    void restart_database();
    qint64 database_pid() const;

    void settle();
    void stop_program();
    void judge();
    void fail(const QString &why);

    SoakSettings settings_;
    SoakCrowd crowd_;
    SoakLedger ledger_;
    SoakReport report_;
    SoakSampler sampler_;
    SoakTables tables_;
    QRandomGenerator random_;
    // The faults' own, drawn only as they come: the same seed gives the same faults in the same
    // order at the same moments, however many events each tick of the clock sent.
    QRandomGenerator faults_random_;
    QProcess program_;
    QTcpSocket socket_;
    QTimer tick_timer_, sample_timer_, connect_timer_, fault_timer_, deadline_;
    QElapsedTimer since_tick_;
    QStringList deck_;
    int rounds_ = 0;
    QString fault_;         // the fault under way, if any
    QString expected_exit_; // why the program is meant to end now, if it is
    Phase phase_ = Phase::Running;
    bool connected_ = false;
    qint64 end_ms_ = 0;
    qint64 dropped_ms_ = 0;  // when the feed connection last ended
    qint64 last_cut_ms_ = 0; // when the last fault that ends every flight was over
    bool last_cut_ = false;  // the last fault was one
    qint64 settle_until_ms_ = 0;
    double owed_ = 0; // events due but not yet sent
    int rate_ = 150;
    qint64 next_rate_ms_ = 0, next_burst_ms_ = 0, next_mission_ms_ = 0;
    qint64 sent_ = 0, bursts_ = 0, connected_ms_ = 0, connected_since_ = 0;
    QMap<QString, int> injected_;
};
