/*
 * Writes the entries in the order they were added as tab-separated text over whatever the file
 * held before; a file that cannot be opened ends the save without a report.
 */
#include "tools/soak_ledger.h"

#include "tools/feed_script.h"

#include <QFile>

void SoakLedger::save(const QString &path) const
{
    // Indexed by SoakEntry::Kind, so the words must keep the enum's order, one for each value.
    static const char *const kinds[] = {"connect", "join", "leave", "mission", "drop", "fault", "fault-end"};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const SoakEntry &e : entries_) {
        QByteArray line = QByteArray::number(e.ms) + '\t' + kinds[e.kind];
        if (e.kind == SoakEntry::Join || e.kind == SoakEntry::Leave)
            line += '\t' + FeedScript::message_line(e.name).toUtf8() + '\t' + QByteArray::number(e.side) + '\t' +
                    e.aircraft;
        else if (e.kind == SoakEntry::Mission)
            line += '\t' + FeedScript::message_line(e.name).toUtf8();
        else if (!e.cause.isEmpty())
            line += '\t' + e.cause.toUtf8();
        file.write(line + '\n');
    }
}
