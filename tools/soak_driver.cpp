/*
 * Runs a program through a timed test on one event loop: timers and the signals of the process and
 * the socket call short slots that share phase_, fault_ and connected_. tick() works out how many
 * messages are due, and send() writes them and enters them in the ledger. Faults form a chain:
 * inject() starts one, fault_over() ends it and schedule_fault() arms the next. At the end
 * settle() waits for the tables to agree, stop_program() ends the program and judge() compares and
 * emits the result; fail() enters that same closing path early.
 */
#include "tools/soak_driver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <csignal>

namespace {

constexpr int tick_ms = 50;
constexpr int burst_size = 50;
constexpr qint64 first_fault_ms = 20'000;
// No fault starts this close to the end (the tables are read once the last is over).
constexpr qint64 quiet_end_ms = 10'000;
constexpr qint64 settle_limit_ms = 60'000;
constexpr qint64 reconnect_limit_ms = 120'000;

// The stream buffers, so a line that should show while the soak is still running needs a flush
// after it.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

} // namespace

// The parameter is moved from at once, so the other initialisers read settings_; that works
// because settings_ is the first member declared. The seed is mixed differently for each
// generator, so crowd, pace and faults don't draw the same numbers.
SoakDriver::SoakDriver(SoakSettings settings, QObject *parent)
    : QObject(parent), settings_(std::move(settings)), crowd_(settings_.seed, 250, 450),
      tables_(settings_.db_socket, QStringLiteral("skyvex")), random_(settings_.seed ^ 0x5eed),
      faults_random_(settings_.seed ^ 0xfa17), program_(this), socket_(this)
{
    tick_timer_.setInterval(tick_ms);
    tick_timer_.callOnTimeout(this, &SoakDriver::tick);
    sample_timer_.setInterval(5'000);
    sample_timer_.callOnTimeout(this, [this] { sampler_.sample(program_.processId(), now()); });
    connect_timer_.setSingleShot(true);
    connect_timer_.callOnTimeout(this, &SoakDriver::try_connect);
    fault_timer_.setSingleShot(true);
    deadline_.setSingleShot(true);
    deadline_.callOnTimeout(this, [this] { fail(QStringLiteral("the soak ran past its deadline")); });
    connect(&program_, &QProcess::finished, this, &SoakDriver::on_program_finished);
    connect(&socket_, &QTcpSocket::connected, this, &SoakDriver::on_connected);
    connect(&socket_, &QTcpSocket::disconnected, this, &SoakDriver::on_socket_gone);
    // An error can come with or without a disconnected signal, a refused connection being one
    // without. on_socket_gone() bears being called twice, since drop() acts only on the first
    // call.
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this] {
        if (socket_.state() != QAbstractSocket::ConnectedState)
            on_socket_gone();
    });
}

qint64 SoakDriver::now() const { return QDateTime::currentMSecsSinceEpoch(); }

// Never a pid of 0 or less: kill() would take the whole process group, the soak with it.
void SoakDriver::signal_program(int signal)
{
    const qint64 pid = program_.processId();
    if (program_.state() == QProcess::Running && pid > 0)
        ::kill(pid_t(pid), signal);
}

void SoakDriver::start()
{
    out() << QStringLiteral("soak: seed %1 (scripts/soak --seed %1 repeats it), %2 minutes, feed on 127.0.0.1:%3\n")
                 .arg(settings_.seed)
                 .arg(settings_.minutes)
                 .arg(settings_.feed_port);
    out().flush();
    const qint64 t = now();
    end_ms_ = t + qint64(settings_.minutes) * 60'000;
    // Due at once, so the first tick with a connection draws a rate.
    next_rate_ms_ = t;
    next_burst_ms_ = t + 5'000;
    next_mission_ms_ = t + 60'000;
    // Every wait below is bounded on its own; this bounds them all.
    deadline_.start(int(qint64(settings_.minutes) * 60'000 + 10 * 60'000));
    // No connection has ended yet, but try_connect() counts its limit from here, and
    // schedule_fault() counts the flights' time from last_cut_ms_.
    dropped_ms_ = t;
    last_cut_ms_ = t;
    start_program(QStringLiteral("the first start"));
    tick_timer_.start();
    sample_timer_.start();
    fault_timer_.callOnTimeout(this, &SoakDriver::inject);
    fault_timer_.start(int(first_fault_ms));
}

void SoakDriver::start_program(const QString &why)
{
    expected_exit_.clear();
    program_.setWorkingDirectory(settings_.state);
    // Appended, since the program starts many times in one soak and each life's output is wanted.
    // The pid file below is overwritten instead, as only the current life counts.
    program_.setStandardOutputFile(QDir(settings_.out).filePath("qvt.out"), QIODevice::Append);
    program_.setStandardErrorFile(QDir(settings_.out).filePath("qvt.err"), QIODevice::Append);
    program_.start(settings_.qvt, {QStringLiteral("--headless"), QStringLiteral("--config"), settings_.config});
    if (!program_.waitForStarted(10'000))
        return fail(QStringLiteral("%1 did not start: %2").arg(settings_.qvt, program_.errorString()));
    QFile pid(QDir(settings_.out).filePath("qvt.pid"));
    if (pid.open(QIODevice::WriteOnly | QIODevice::Truncate))
        pid.write(QByteArray::number(program_.processId()) + '\n');
    sampler_.begin_life(why, now());
    // The program may not be listening yet; try_connect() repeats until it is.
    connect_timer_.start(200);
}

void SoakDriver::on_program_finished(int code, QProcess::ExitStatus status)
{
    // Taken and cleared in one step, so a reason set for this end can't excuse a later one.
    const QString why = std::exchange(expected_exit_, {});
    // The last stop leads to the verdict and not to a restart, which is why stop_program() sets
    // the phase before it sends the signal.
    if (phase_ == Phase::Stopping) {
        if (status != QProcess::NormalExit || code != 0)
            report_.add("clean stop", "end",
                        QStringLiteral("the program's last stop ended with exit code %1").arg(code));
        return judge();
    }
    if (why.isEmpty()) {
        report_.add("program ended", fault_.isEmpty() ? "none" : fault_,
                    QStringLiteral("the program ended by itself, exit code %1, status %2 (see qvt.err)")
                        .arg(code)
                        .arg(int(status)));
        if (connected_)
            drop(QStringLiteral("lost"));
    } else if (why == "qvt-term" && (status != QProcess::NormalExit || code != 0)) {
        report_.add("clean stop", "qvt-term", QStringLiteral("SIGTERM ended the program with exit code %1").arg(code));
    }
    // Down for 0.5 to 3 s. The phase is looked at again when the pause is over, because the soak
    // may have begun to stop meanwhile.
    const int pause = 500 + int(faults_random_.bounded(2'500));
    QTimer::singleShot(pause, this, [this, why] {
        if (phase_ == Phase::Running || phase_ == Phase::Settling)
            start_program(why.isEmpty() ? QStringLiteral("an end of its own") : why);
    });
}

void SoakDriver::try_connect()
{
    // Returns without arming the timer again. When the program is down, start_program() arms it
    // for the next life.
    if (connected_ || program_.state() != QProcess::Running || phase_ == Phase::Stopping || phase_ == Phase::Done)
        return;
    if (now() - dropped_ms_ > reconnect_limit_ms)
        return fail(QStringLiteral("the program did not accept the feed on 127.0.0.1:%1 within %2 s")
                        .arg(settings_.feed_port)
                        .arg(reconnect_limit_ms / 1000));
    // An attempt still under way is left to finish; the timer only looks again 250 ms later.
    if (socket_.state() == QAbstractSocket::UnconnectedState)
        socket_.connectToHost(QStringLiteral("127.0.0.1"), settings_.feed_port);
    connect_timer_.start(250);
}

void SoakDriver::on_connected()
{
    connect_timer_.stop();
    // Has to come before send(), which writes nothing while connected_ is false.
    connected_ = true;
    connected_since_ = now();
    ledger_.add(SoakEntry::happened(SoakEntry::Connect, connected_since_));
    // A game server names its mission first; the program forgot the last one with the connection.
    send({crowd_.mission()}, false);
    // These three faults last until the feed is back, so the time without a connection belongs to
    // them. The database's faults end in inject() and restart_database().
    if (fault_ == "qvt-kill" || fault_ == "qvt-term" || fault_ == "disconnect")
        fault_over();
}

void SoakDriver::on_socket_gone()
{
    // A fault or a stop calls drop() before the socket closes, so connected_ still being true
    // means that nobody here ended the connection.
    if (connected_)
        drop(QStringLiteral("lost"));
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.abort();
    // A disconnect has its own pause of 1 to 5 s, armed in inject(); starting the timer here would
    // cut it short.
    if (!connect_timer_.isActive() && fault_ != "disconnect")
        connect_timer_.start(250);
}

// The connection ends here, whoever ends it: every flight ends with it, and the next one
// begins with nobody online.
void SoakDriver::drop(const QString &cause)
{
    // Makes a second call harmless, such as the one that follows when the socket closes after a
    // fault has already dropped the connection.
    if (!connected_)
        return;
    connected_ = false;
    dropped_ms_ = now();
    // Sums up finished connections only; settle() adds the one still open when it works out the
    // rate.
    connected_ms_ += now() - connected_since_;
    ledger_.add(SoakEntry::happened(SoakEntry::Drop, now(), cause));
    crowd_.all_offline(now());
    if (cause == "lost")
        report_.add("connection lost", fault_.isEmpty() ? "none" : fault_,
                    QStringLiteral("the feed connection ended at %1 without a fault that ends it")
                        .arg(QDateTime::fromMSecsSinceEpoch(now(), Qt::UTC).toString("HH:mm:ss.zzz")));
}

void SoakDriver::tick()
{
    // Measured, not taken as 50 ms, because a busy loop fires the timer late. It restarts on ticks
    // that send nothing too, so the time of an outage is not owed afterwards as one huge batch.
    const double elapsed = since_tick_.isValid() ? since_tick_.restart() / 1000.0 : 0;
    if (!since_tick_.isValid())
        since_tick_.start();
    const qint64 t = now();
    // Waits for a fault under way to end, so the run may go on past end_ms_ for a while.
    if (phase_ == Phase::Running && t >= end_ms_ && fault_.isEmpty())
        return settle();
    if (!connected_ || phase_ != Phase::Running)
        return;
    if (t >= next_rate_ms_) {
        // 100 to 200 events a second, drawn anew every 10 s.
        rate_ = 100 + int(random_.bounded(101));
        next_rate_ms_ = t + 10'000;
    }
    // The fraction carries over: at 150 a second a 50 ms tick owes 7.5, so 7 go out and 0.5 stays,
    // and the next tick sends 8.
    owed_ += rate_ * elapsed;
    if (t >= next_mission_ms_) {
        send({crowd_.mission()}, false);
        next_mission_ms_ = t + 45'000 + random_.bounded(75'000);
    }
    // After a burst owed_ is negative. From 0.5 - 50 = -49.5, at 7.5 a tick, it takes seven ticks
    // to reach 3 and send churn again; steady pilots' events that fall due go out even with a
    // count of 0.
    const int count = std::max(0, int(owed_));
    owed_ -= count;
    send(crowd_.next(t, count), false);
    if (t >= next_burst_ms_) {
        // The call above has moved every steady pilot due by t to a later time, so with the same t
        // this one yields churning pilots only.
        QList<SoakMessage> burst = crowd_.next(t, burst_size);
        if (random_.bounded(4) == 0)
            burst.insert(random_.bounded(int(burst.size())), crowd_.mission());
        send(burst.mid(0, burst_size), true);
        ++bursts_;
        next_burst_ms_ = t + 3'000 + random_.bounded(12'000);
        owed_ -= burst_size;
    }
}

void SoakDriver::record(const SoakMessage &message, qint64 ms)
{
    ++sent_;
    if (message.kind == SoakMessage::Mission) {
        // The ledger holds the bare mission name and not the message, as that is what gets
        // compared with the table.
        ledger_.add(SoakEntry::sent(SoakEntry::Mission, ms, SoakCrowd::mission_name(message.bytes)));
        return;
    }
    // Side and aircraft come from the message, since the crowd is already at the end of the batch
    // and the pilot may sit elsewhere by now. The name never changes, so it can be looked up.
    ledger_.add(SoakEntry::sent(message.kind == SoakMessage::Join ? SoakEntry::Join : SoakEntry::Leave, ms,
                                crowd_.pilots()[message.pilot].name, message.side, message.aircraft));
}

void SoakDriver::send(const QList<SoakMessage> &messages, bool one_write)
{
    QByteArray joined;
    for (const SoakMessage &message : messages) {
        // A write or flush can find the connection gone and lead to drop(). The rest of the batch
        // is then neither sent nor recorded.
        if (!connected_)
            return;
        // Read before the write, so the ledger's time is not later than the moment the program
        // could have read the message.
        const qint64 t = now();
        if (one_write) {
            joined += message.bytes;
        } else {
            socket_.write(message.bytes);
            // Each message its own write, as a game server sends them.
            socket_.flush();
        }
        record(message, t);
    }
    // A burst leaves as one block, so the program has to find the borders between its messages
    // itself.
    if (one_write && connected_) {
        socket_.write(joined);
        socket_.flush();
    }
}

// A fault of the program or the game server's connection ends every flight, so each round of
// them waits until the flights since the last have had time to pass two minutes; the database's
// faults end none, and come in between, during the long flights. A three-minute run meets
// every kind once.
void SoakDriver::schedule_fault()
{
    if (deck_.isEmpty())
        deal();
    // Only looks at the next fault; inject() takes it from the deck.
    const bool cuts = ends_flights(deck_.first());
    qint64 at = now() + (cuts ? 5'000 + faults_random_.bounded(5'000) : 15'000 + faults_random_.bounded(15'000));
    // Applies to the first cut after a database fault. If the last cut was over at 60 s, this one
    // comes at 195 s or later; the cuts that follow it in the round wait just 5 to 10 s.
    if (cuts && !last_cut_)
        at = std::max(at, last_cut_ms_ + 135'000 + faults_random_.bounded(5'000));
    // If the time is too late nothing is armed, and the chain of faults ends here, as only
    // fault_over() calls this.
    if (at < end_ms_ - quiet_end_ms)
        fault_timer_.start(int(at - now()));
}

bool SoakDriver::ends_flights(const QString &fault) { return fault != "db-kill" && fault != "db-stop"; }

// One round: the database's two faults in a seeded order, then the three that end the flights.
// The first of those judges the flights that have grown long, so the first round begins with a
// kill -9 of the program (the final stop already judges a clean one) and later rounds take
// turns.
void SoakDriver::deal()
{
    QStringList database = {"db-kill", "db-stop"}, cutting = {"qvt-kill", "qvt-term", "disconnect"};
    // Round 0 begins its cuts with qvt-kill, round 1 with qvt-term, round 2 with disconnect, and
    // round 3 with qvt-kill again.
    const QString first = cutting.takeAt(rounds_++ % 3);
    for (QStringList *part : {&database, &cutting})
        for (qsizetype i = part->size() - 1; i > 0; --i)
            part->swapItemsAt(i, faults_random_.bounded(int(i + 1)));
    // Five faults: two of the database, the chosen cut, then the other two cuts in shuffled order.
    deck_ = database + QStringList{first} + cutting;
}

// Read afresh for each fault, because a restart gives the database a new pid. A missing file or
// text that is no number gives 0, which inject() refuses: kill() takes 0 and negative numbers as
// process groups.
qint64 SoakDriver::database_pid() const
{
    QFile file(settings_.db_pid_file);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

// Each kind once, in a seeded order, before any comes again.
void SoakDriver::inject()
{
    if (phase_ != Phase::Running)
        return;
    if (deck_.isEmpty())
        deal();
    fault_ = deck_.takeFirst();
    // Remembered apart from fault_, which is already empty when schedule_fault() asks.
    last_cut_ = ends_flights(fault_);
    ++injected_[fault_];
    ledger_.add(SoakEntry::happened(SoakEntry::FaultBegin, now(), fault_));
    out() << QStringLiteral("soak: %1 at %2\n")
                 .arg(fault_, QDateTime::fromMSecsSinceEpoch(now(), Qt::UTC).toString("HH:mm:ss"));
    out().flush();
    if (fault_ == "db-kill" || fault_ == "db-stop") {
        const qint64 pid = database_pid();
        if (pid <= 0)
            return fail(QStringLiteral("no database pid in %1").arg(settings_.db_pid_file));
        // A stopped process keeps its connections open and answers nothing, while a killed one
        // loses them. Both cases are worth having, as a client notices them differently.
        const bool stop = fault_ == "db-stop";
        ::kill(pid_t(pid), stop ? SIGSTOP : SIGKILL);
        // 3 to 20 s frozen, or 2 to 8 s dead before the restart begins. The feed goes on all the
        // while.
        const int hold =
            stop ? 3'000 + int(faults_random_.bounded(17'000)) : 2'000 + int(faults_random_.bounded(6'000));
        QTimer::singleShot(hold, this, [this, pid, stop] {
            if (!stop)
                return restart_database();
            ::kill(pid_t(pid), SIGCONT);
            fault_over();
        });
    } else if (fault_ == "qvt-kill" || fault_ == "qvt-term") {
        const bool term = fault_ == "qvt-term";
        // Set before the signal, so that on_program_finished() finds the reason and doesn't report
        // an end of the program's own.
        expected_exit_ = fault_;
        // Nothing is sent once the signal is on its way; what was sent may be read or not.
        if (term) {
            drop(fault_);
            signal_program(SIGTERM);
        } else {
            signal_program(SIGKILL);
            drop(fault_);
        }
        if (!term)
            socket_.abort();
    } else {
        // Comes before the socket closes; otherwise on_socket_gone() would find connected_ true
        // and report the connection as lost.
        drop(fault_);
        socket_.disconnectFromHost();
        connect_timer_.start(1'000 + int(faults_random_.bounded(4'000)));
    }
}

void SoakDriver::restart_database()
{
    // Runs beside the event loop, so ticks keep sending while the database comes up. The fault is
    // over only when the script has ended with exit code 0.
    auto *start = new QProcess(this);
    start->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(start, &QProcess::finished, this, [this, start](int code, QProcess::ExitStatus status) {
        start->deleteLater();
        if (status != QProcess::NormalExit || code != 0)
            return fail(QStringLiteral("the database did not start again (%1, exit code %2)")
                            .arg(settings_.db_start)
                            .arg(code));
        fault_over();
    });
    start->start(QStringLiteral("bash"), {settings_.db_start});
    // The process is the timer's context, so the shot is dropped once the process object is
    // deleted. A kill makes finished report a crash, which leads to fail().
    QTimer::singleShot(90'000, start, [start] { start->kill(); });
}

void SoakDriver::fault_over()
{
    // The 135 s wait counts from the end of the cut, when pilots can fly again, and not from its
    // start.
    if (ends_flights(fault_))
        last_cut_ms_ = now();
    // Needs fault_, so it comes before the clear. Clearing it is what lets tick() go on to
    // settle(), and schedule_fault() comes last.
    ledger_.add(SoakEntry::happened(SoakEntry::FaultEnd, now(), fault_));
    fault_.clear();
    schedule_fault();
}

// The feed is quiet: the tables must come to what the game server last said, within a minute.
void SoakDriver::settle()
{
    // From here tick() sends nothing, but the connection stays up: ending it would take the pilots
    // offline and leave nothing to compare.
    phase_ = Phase::Settling;
    fault_timer_.stop();
    settle_until_ms_ = now() + settle_limit_ms;
    out() << QStringLiteral("soak: %1 events sent (%2 bursts of %3), %4 events/s while connected; faults:")
                 .arg(sent_)
                 .arg(bursts_)
                 .arg(burst_size)
                 .arg(connected_ms_ + (connected_ ? now() - connected_since_ : 0) > 0
                          ? sent_ * 1000.0 / double(connected_ms_ + (connected_ ? now() - connected_since_ : 0))
                          : 0.0,
                      0, 'f', 1);
    for (auto i = injected_.cbegin(); i != injected_.cend(); ++i)
        out() << " " << i.key() << " " << i.value();
    out() << "\n";
    out().flush();
    auto *poll = new QTimer(this);
    poll->setInterval(500);
    poll->callOnTimeout(this, [this, poll] {
        // A new report for each look, so that differences which vanish in time never reach
        // report_.
        SoakReport live;
        const QList<SoakRow> online = tables_.rows("SELECT name, coalition, aircraft FROM online;", 10'000);
        const QString online_error = tables_.error();
        const QList<SoakRow> mission = tables_.rows("SELECT mission FROM cur_mission;", 10'000);
        if (!online_error.isEmpty() || !tables_.error().isEmpty())
            live.add("tables unreadable", "end", online_error + tables_.error());
        else
            SoakOracle(ledger_.entries()).compare_live(online, mission, live);
        // Tables that can't be read count like a difference and are tried again until the minute
        // is over.
        if (live.total() > 0 && now() < settle_until_ms_)
            return;
        poll->deleteLater();
        if (live.total() > 0) {
            out() << "soak: online and cur_mission still differ a minute after the feed went quiet\n";
            live.print();
            report_.add("online/cur_mission", "end", QStringLiteral("%1 differences, printed above").arg(live.total()));
        }
        // Reached whether the tables agreed or not; the flights are still judged.
        stop_program();
    });
    poll->start();
}

void SoakDriver::stop_program()
{
    phase_ = Phase::Stopping;
    tick_timer_.stop();
    connect_timer_.stop();
    // Ends the open flights in the ledger before the program is told to stop.
    drop(QStringLiteral("stop"));
    // No finished signal will come from a program that isn't running, so the verdict has to be
    // called for here.
    if (program_.state() == QProcess::NotRunning)
        return judge();
    signal_program(SIGTERM);
    QTimer::singleShot(30'000, this, [this] {
        if (program_.state() == QProcess::NotRunning)
            return;
        report_.add("clean stop", "end", QStringLiteral("the program was still running 30 s after SIGTERM"));
        // The kill makes the process finish, and on_program_finished() then goes on to judge().
        program_.kill();
    });
}

void SoakDriver::judge()
{
    // Several paths lead here, and this keeps the verdict and the finished signal to one each.
    if (phase_ == Phase::Done)
        return;
    phase_ = Phase::Done;
    sample_timer_.stop();
    ledger_.save(QDir(settings_.out).filePath("ledger.tsv"));
    // Seconds by which the database's local time is ahead of UTC, 10800 for a clock at UTC+3. The
    // ledger's times count from the UTC epoch, so the oracle needs it to line the rows up.
    const QList<SoakRow> offset = tables_.rows("SELECT TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(), NOW());");
    const QList<SoakRow> history =
        tables_.rows("SELECT id, DATE_FORMAT(`date`, '%Y-%m-%d'), name, aircraft, TIME_FORMAT(time_in, '%H:%i:%s'), "
                     "TIME_FORMAT(time_out, '%H:%i:%s'), TIME_TO_SEC(time_sum) FROM history ORDER BY id;");
    const QString history_error = tables_.error();
    const QList<SoakRow> totals =
        tables_.rows("SELECT name, flights, seconds, DATE_FORMAT(first_seen, '%Y-%m-%d %H:%i:%s'), "
                     "DATE_FORMAT(last_start, '%Y-%m-%d %H:%i:%s'), DATE_FORMAT(last_seen, '%Y-%m-%d %H:%i:%s') "
                     "FROM pilot_totals;");
    if (!history_error.isEmpty() || !tables_.error().isEmpty() || offset.isEmpty()) {
        report_.add("tables unreadable", "end", history_error + tables_.error());
    } else {
        SoakOracle oracle(ledger_.entries());
        oracle.compare_flights(history, offset[0].value(0).toLongLong(), report_);
        SoakOracle::compare_totals(history, totals, report_);
        int must = 0, may = 0, kept = 0;
        for (const SoakFlight &f : oracle.flights()) {
            // A flight adds to must or to may, never to both; those that count in neither are the
            // rest of the total.
            must += f.must_exist();
            may += !f.must_exist() && f.may_exist();
            kept += f.matched > 0;
        }
        out() << QStringLiteral("soak: %1 flights flown: %2 must be kept, %3 may be; history holds %4 rows, %5 of "
                                "them matched; pilot_totals %6 rows; database clock %7 s from UTC\n")
                     .arg(oracle.flights().size())
                     .arg(must)
                     .arg(may)
                     .arg(history.size())
                     .arg(kept)
                     .arg(totals.size())
                     .arg(QString::fromLatin1(offset[0].value(0)));
    }
    sampler_.print();
    report_.print();
    out() << QStringLiteral("soak: the ledger is %1; the program's output %2\n")
                 .arg(QDir(settings_.out).filePath("ledger.tsv"), QDir(settings_.out).filePath("qvt.out"));
    out() << (report_.total() == 0
                  ? "soak: no discrepancy\n"
                  : QStringLiteral("soak: %1 discrepancies (seed %2)\n").arg(report_.total()).arg(settings_.seed));
    out().flush();
    emit finished(report_.total() == 0 ? 0 : 1);
}

void SoakDriver::fail(const QString &why)
{
    out() << "soak: " << why << "\n";
    out().flush();
    // Put in the report too, so that the verdict at the end is not a clean one.
    report_.add("soak stopped", fault_.isEmpty() ? "none" : fault_, why);
    // A failed soak still stops the program and judges, so the ledger and the findings so far are
    // not lost.
    if (phase_ == Phase::Running || phase_ == Phase::Settling) {
        stop_program();
        return;
    }
    // Already stopping, so a further failure doesn't wait: the kill brings on_program_finished(),
    // and that calls judge().
    if (phase_ == Phase::Stopping && program_.state() != QProcess::NotRunning)
        program_.kill();
    else
        judge();
}
