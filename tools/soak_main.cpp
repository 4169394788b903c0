// qvt_soak: a busy day of a game server against the program, with faults, judged against
// what was sent. scripts/soak sets up its database and settings and runs it.
#include "tools/soak_driver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(
        "Plays a game server against qvt for a while, kills and stops it and its database on a seeded "
        "schedule, then compares the tables with what it sent.");
    args.addHelpOption();
    // One list drives both the parser and the check below, so a name added here is at once
    // accepted and demanded.
    const QStringList required = {"qvt", "config", "state", "out", "db-socket", "db-pid-file", "db-start", "feed-port"};
    for (const QString &name : required)
        args.addOption({name, "(required)", "value"});
    args.addOption({"minutes", "how long the feed runs (default 30)", "N", "30"});
    args.addOption({"seed", "the schedule's seed (default: a random one, printed)", "S"});
    // process() ends the program by itself for --help and for an unknown option, so the code below
    // sees only known ones.
    args.process(app);
    QTextStream err(stderr);
    for (const QString &name : required)
        if (!args.isSet(name)) {
            err << "qvt_soak: --" << name << " is required (see --help)\n";
            return 2;
        }
    // ok_seed starts true because toUInt() sets it only when --seed is given; a seed drawn at
    // random has nothing to parse.
    bool ok_minutes = false, ok_port = false, ok_seed = true;
    SoakSettings settings;
    settings.qvt = args.value("qvt");
    settings.config = args.value("config");
    settings.state = args.value("state");
    settings.out = args.value("out");
    settings.db_socket = args.value("db-socket");
    settings.db_pid_file = args.value("db-pid-file");
    settings.db_start = args.value("db-start");
    settings.minutes = args.value("minutes").toInt(&ok_minutes);
    settings.feed_port = args.value("feed-port").toUShort(&ok_port);
    settings.seed = args.isSet("seed") ? args.value("seed").toUInt(&ok_seed) : QRandomGenerator::system()->generate();
    // toUShort() has already refused a port above 65535, so only zero is left to rule out here;
    // the minutes stop at one day, 24 * 60 = 1440.
    if (!ok_minutes || settings.minutes < 1 || settings.minutes > 24 * 60 || !ok_port || settings.feed_port == 0 ||
        !ok_seed) {
        err << "qvt_soak: --minutes takes 1 to 1440, --feed-port 1 to 65535, --seed 0 to 4294967295\n";
        return 2;
    }
    SoakDriver driver(settings);
    // Queued: a run that fails at once finishes before the event loop runs.
    QObject::connect(
        &driver, &SoakDriver::finished, &app, [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    // The code that finished carries becomes the process's exit code; a bad command line has
    // returned 2 before this point.
    driver.start();
    return app.exec();
}
