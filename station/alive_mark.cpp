/*
 * Stores the note as one line of text, the milliseconds followed by "stopped" after a clean stop,
 * and on reading refuses anything that is not of that form.
 */
#include "station/alive_mark.h"

#include "files/safe_file.h"

#include <QList>

namespace qvt {

namespace {

constexpr char stopped_word[] = "stopped";

} // namespace

std::optional<AliveMark::Note> AliveMark::read() const
{
    thread_check_.check("AliveMark::read");
    const FileRead file = read_private_file(path_, 64);
    if (file.missing())
        return std::nullopt;
    if (!file.error.isEmpty())
        throw Error(file.error);
    // simplified drops the final newline, so "5000 stopped\n" gives two words. An empty file still
    // gives one empty word: words[0] exists, fails to convert and is refused below.
    const QList<QByteArray> words = file.data.simplified().split(' ');
    bool ok = false;
    Note note;
    note.ms = words[0].toLongLong(&ok);
    note.stopped = words.size() == 2 && words[1] == stopped_word;
    if (!ok || note.ms <= 0 || words.size() > 2 || (words.size() == 2 && !note.stopped))
        throw Error("Refused " + path_ + ": it holds no moment");
    return note;
}

void AliveMark::write(const Note &note) const
{
    thread_check_.check("AliveMark::write");
    QByteArray text = QByteArray::number(note.ms);
    if (note.stopped)
        text += QByteArray(" ") + stopped_word;
    SafeFile(path_, {.mode = 0600, .sync = false, .keep_existing = false}).save(text + '\n');
}

} // namespace qvt
