#include "station/running_instance.h"

#include "settings/settings.h"
#include "station/command_line.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace qvt {

namespace {

constexpr const char listening_state[] = "0A"; // TCP_LISTEN in the socket tables

// The inodes of the sockets listening on `port`, in one table: "sl local rem st ... inode".
void add_listening(const QString &table, quint16 port, QSet<QByteArray> &inodes)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return;
    file.readLine(); // the heading
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() < 10 || fields[3] != listening_state)
            continue;
        const QByteArray &local = fields[1];
        bool ok = false;
        if (local.mid(local.lastIndexOf(':') + 1).toUShort(&ok, 16) == port && ok)
            inodes.insert(fields[9]);
    }
}

bool holds_socket(const QString &pid, const QSet<QByteArray> &inodes)
{
    const QDir descriptors("/proc/" + pid + "/fd");
    for (const QString &fd : descriptors.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray target = QFile::symLinkTarget(descriptors.filePath(fd)).toUtf8();
        // A socket's link reads "socket:[inode]", which symLinkTarget makes a path of.
        const qsizetype open = target.lastIndexOf("socket:[");
        if (open >= 0 && target.endsWith(']') && inodes.contains(target.mid(open + 8).chopped(1)))
            return true;
    }
    return false;
}

QString link_of(const QString &pid, const char *name)
{
    QString target = QFileInfo("/proc/" + pid + '/' + QLatin1String(name)).symLinkTarget();
    if (target.endsWith(" (deleted)")) // the executable replaced by an upgrade while it runs
        target.chop(10);
    return target;
}

// The main.ini the process reads: its --config against the folder it started in, or the one
// beside its executable, as its own start-up chose.
QString main_ini_of(const QString &pid, const QString &executable)
{
    QFile file("/proc/" + pid + "/cmdline");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    for (const QByteArray &argument : file.readAll().split('\0'))
        arguments << QString::fromLocal8Bit(argument);
    arguments.removeFirst();
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    const CommandLine line = parse_command_line(arguments);
    if (line.config.isEmpty())
        return settings_path(QFileInfo(executable).absolutePath());
    return QDir(link_of(pid, "cwd")).absoluteFilePath(line.config);
}

} // namespace

std::optional<qint64> instance_on_port(quint16 port, const QString &main_ini)
{
    QSet<QByteArray> inodes;
    add_listening("/proc/net/tcp", port, inodes);
    add_listening("/proc/net/tcp6", port, inodes);
    const QString ours = QFileInfo(main_ini).canonicalFilePath();
    if (inodes.isEmpty() || ours.isEmpty())
        return std::nullopt;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        if (!number || !holds_socket(pid, inodes))
            continue;
        const QString executable = link_of(pid, "exe");
        if (QFileInfo(executable).fileName() == "qvt" &&
            QFileInfo(main_ini_of(pid, executable)).canonicalFilePath() == ours)
            return id;
    }
    return std::nullopt;
}

} // namespace qvt
