// feed_sim: plays a game server's event feed to the program, or records a real one.
#include "tools/feed_generator.h"
#include "tools/feed_recorder.h"
#include "tools/feed_script.h"
#include "tools/feed_sender.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTextStream>

#include <optional>

namespace {

// A raw string, so the backslashes reach the screen as typed. The defaults it names are set
// elsewhere, host and port in send() and the gap in FeedTiming, and have to be changed together
// with this text.
const char usage[] = R"(Usage:
  feed_sim [options] play FILE
  feed_sim [options] generate --pilots N --events E [--seed S] [--mission NAME] [--rate R]
  feed_sim record --listen PORT --out FILE

play       sends the messages of a script file, then closes the connection
generate   sends a mission, then E events of N pilots joining, switching and leaving;
           at the end everyone still online leaves. The same seed gives the same session
record     waits for a game server on 127.0.0.1 (and ::1) and writes what it sends
           to a script file, pauses included, until it closes the connection

Options (all but --quiet only for play and generate):
  --host H      where the program listens (default 127.0.0.1)
  --port P      its port (default 7777)
  --gap MS      least pause between two messages (default 50); the receiver takes
                each read for one message, so closer messages may merge
  --rate R      generate only: R events a second instead of --gap
  --burst       send everything in one write, pauses ignored (arrives as one read)
  --hold MS     stay connected MS ms after the last message
  --quiet       don't print the messages as they go

Script files are UTF-8, one message a line, sent in cp1251. Blank lines and lines
starting with # are skipped; "@sleep MS" pauses. Escapes: \\ \r \n \t \xNN (any byte),
so a mission path is written C:\\Games\\Net\\Crimea.mis ]
)";

// run() checks the given options against these sets: play may use the first, generate the first
// two, record the third. An option added to the parser but to none of them is refused whatever the
// command.
const QSet<QString> send_options = {"host", "port", "gap", "burst", "hold", "quiet"};
const QSet<QString> generate_options = {"pilots", "events", "seed", "mission", "rate"};
const QSet<QString> record_options = {"listen", "out", "quiet"};

// The stream is made on first use and shared from then on. Lines end in Qt::endl, which also
// flushes, so they show up while the event loop is still running.
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Thrown by the functions below for a bad command line or an unusable file, and caught in main(),
// which prints it and returns 2.
struct UsageError {
    QString message;
    bool point_to_help = true; // not for a file that is wrong rather than the command line
};

// The value of a whole-number option, or the fallback when it is not given. The fallback is not
// held against the range, so callers passing one outside it, such as 0 pilots with a least of 1,
// first make sure the option is set. A given value has to parse completely and lie in range:
// --port 70000 is a number but above 65535, so it throws. Callers choose bounds that fit their
// type, which makes their narrowing casts lossless.
qint64 number(const QCommandLineParser &args, const QString &name, qint64 least, qint64 most, qint64 fallback)
{
    if (!args.isSet(name))
        return fallback;
    bool ok = false;
    const qint64 value = args.value(name).toLongLong(&ok);
    if (!ok || value < least || value > most)
        throw UsageError{QStringLiteral("--%1 needs a whole number from %2 to %3").arg(name).arg(least).arg(most)};
    return value;
}

FeedTiming timing_of(const QCommandLineParser &args)
{
    FeedTiming timing;
    timing.gap_ms = int(number(args, "gap", 0, INT_MAX, timing.gap_ms));
    timing.hold_ms = int(number(args, "hold", 0, INT_MAX, 0));
    timing.burst = args.isSet("burst");
    if (args.isSet("rate")) {
        if (args.isSet("gap"))
            throw UsageError{"--rate and --gap both set the pause; give one"};
        bool ok = false;
        const double rate = args.value("rate").toDouble(&ok);
        if (!ok || rate <= 0 || rate > 1e6)
            throw UsageError{"--rate needs a number of events a second above 0"};
        // A rate of 20 gives 1000 / 20 = 50 ms; 5000 gives 0.2, rounded to 0, so messages follow
        // with no gap at all.
        timing.gap_ms = qRound(1000.0 / rate);
    }
    return timing;
}

QList<FeedStep> read_script(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError{QStringLiteral("cannot read %1: %2").arg(path, file.errorString()), false};
    const FeedScript script = FeedScript::parse(file.readAll());
    // Shown as path:line: reason. A file of nothing but comments is no fault: it gives an empty
    // list, and the sender then connects, holds and closes.
    if (!script.ok())
        throw UsageError{QStringLiteral("%1:%2: %3").arg(path).arg(script.error_line()).arg(script.error()), false};
    return script.steps();
}

QList<FeedStep> generated_script(const QCommandLineParser &args, bool quiet)
{
    if (!args.isSet("pilots") || !args.isSet("events"))
        throw UsageError{"generate needs --pilots and --events"};
    const int pilots = int(number(args, "pilots", 1, 100000, 0));
    const int events = int(number(args, "events", 0, INT_MAX, 0));
    // Without --seed a random one is drawn, and the line printed below is the way to learn it and
    // repeat the run with the same pilots and events. It starts with #, so printed output saved as
    // a script still parses.
    const auto seed = quint32(number(args, "seed", 0, UINT_MAX, QRandomGenerator::global()->generate()));
    if (!quiet)
        out() << "# seed " << seed << Qt::endl;
    const QString mission = args.isSet("mission") ? args.value("mission") : QStringLiteral("Crimea.mis");
    QList<FeedStep> steps;
    // session() returns its list by value, so the loop can go on after the temporary generator is
    // gone. The steps are messages without pauses, which leaves their spacing to the gap from
    // timing_of().
    for (const QByteArray &message : FeedGenerator(pilots, seed).session(mission, events))
        steps += FeedStep::message(message);
    return steps;
}

int send(const QCommandLineParser &args, bool quiet)
{
    const QString host = args.isSet("host") ? args.value("host") : QStringLiteral("127.0.0.1");
    const auto port = quint16(number(args, "port", 1, 65535, 7777));
    const FeedTiming pace = timing_of(args);
    const bool play = args.positionalArguments().first() == "play";
    // The script is read or generated in full before start(), so a faulty file throws before a
    // connection is tried. Indexing the second word relies on run() having checked that play came
    // with exactly two.
    FeedSender sender(play ? read_script(args.positionalArguments()[1]) : generated_script(args, quiet), pace);
    if (!quiet)
        QObject::connect(&sender, &FeedSender::sent,
                         [](const QByteArray &message) { out() << FeedScript::message_line(message) << Qt::endl; });
    // Ends the event loop below with 0 after a normal close and 1 when the connection failed or
    // the other side closed early, which keeps both apart from the 2 of a usage error.
    QObject::connect(&sender, &FeedSender::finished, [](bool ok, const QString &error) {
        if (!ok)
            err() << "feed_sim: " << error << Qt::endl;
        QCoreApplication::exit(ok ? 0 : 1);
    });
    sender.start(host, port);
    return QCoreApplication::exec();
}

int record(const QCommandLineParser &args, bool quiet)
{
    if (!args.isSet("listen") || !args.isSet("out"))
        throw UsageError{"record needs --listen and --out"};
    // 0 is allowed here and lets the system choose, so the port printed further down is read from
    // the recorder and not from this value.
    const auto port = quint16(number(args, "listen", 0, 65535, 0));
    QFile file(args.value("out"));
    // Unbuffered hands each line to the system as it is written, so a recording that is
    // interrupted keeps the lines before that point. The file is declared before the recorder,
    // which holds a bare pointer to it, and so outlives it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw UsageError{QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()), false};
    FeedRecorder recorder(&file);
    QString error;
    if (!recorder.listen(port, &error)) {
        err() << "feed_sim: " << error << Qt::endl;
        return 1;
    }
    if (!quiet) {
        out() << "# listening on port " << recorder.port() << Qt::endl;
        QObject::connect(&recorder, &FeedRecorder::recorded,
                         [](const QByteArray &read) { out() << FeedScript::message_line(read) << Qt::endl; });
    }
    // The one way this loop ends by itself is the game server closing its connection; there is no
    // time limit on waiting for one.
    QObject::connect(&recorder, &FeedRecorder::finished, [] { QCoreApplication::exit(0); });
    return QCoreApplication::exec();
}

int run(const QStringList &arguments)
{
    QCommandLineParser args;
    // The descriptions are empty because --help prints the usage text above. A third string marks
    // an option that takes a value; burst and quiet have none and are plain switches.
    args.addOptions({
        {{"h", "help"}, ""},
        {"burst", ""},
        {"quiet", ""},
        {"host", "", "H"},
        {"port", "", "P"},
        {"gap", "", "MS"},
        {"hold", "", "MS"},
        {"rate", "", "R"},
        {"pilots", "", "N"},
        {"events", "", "E"},
        {"seed", "", "S"},
        {"mission", "", "NAME"},
        {"listen", "", "PORT"},
        {"out", "", "FILE"},
    });
    // parse() reports a fault instead of printing it and ending the program, so it can take the
    // same path as the other usage errors.
    if (!args.parse(arguments))
        throw UsageError{args.errorText()};
    // Comes before the command is looked at, so --help works without one.
    if (args.isSet("help")) {
        out() << usage;
        return 0;
    }
    const QStringList words = args.positionalArguments();
    // value(0) gives an empty string when there are no words, where indexing would go out of
    // range.
    const QString command = words.value(0);
    if (command.isEmpty())
        throw UsageError{"no command given"};
    if (command != "play" && command != "generate" && command != "record")
        throw UsageError{QStringLiteral("unknown command %1").arg(command)};
    QSet<QString> allowed = command == "record" ? record_options : send_options;
    if (command == "generate")
        allowed += generate_options;
    // optionNames() holds the options actually given, so record with --port stops here instead of
    // having the option silently ignored.
    for (const QString &name : args.optionNames())
        if (!allowed.contains(name))
            throw UsageError{QStringLiteral("--%1 does not go with %2").arg(name, command)};

    const bool quiet = args.isSet("quiet");
    // play takes exactly one word more, its file; generate and record take none. A forgotten file
    // or a stray word falls through to the error at the end.
    if ((command == "play" && words.size() == 2) || (command == "generate" && words.size() == 1))
        return send(args, quiet);
    if (command == "record" && words.size() == 1)
        return record(args, quiet);
    throw UsageError{QStringLiteral("cannot make sense of: %1").arg(words.join(' '))};
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to exist before run(), whose sockets, timers and exec() depend on it.
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments());
    } catch (const UsageError &error) {
        err() << "feed_sim: " << error.message << Qt::endl;
        if (error.point_to_help)
            err() << "(feed_sim --help shows how to use it)" << Qt::endl;
        return 2;
    }
}
