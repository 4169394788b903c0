/*
 * Stamps each report, keeps it as bytes ready for the file, and shows the lines to views as a list
 * model. A new line goes to the end of the last block and its place into the index, from which
 * single lines are cut out again, while saving writes the blocks as they stand. Rows trail behind:
 * views count only published lines, and a timer started by an append raises that count.
 */
#include "log/event_log.h"

#include "files/safe_file.h"
#include "text/bytes.h"
#include "text/cp1251.h"
#include "text/printable.h"

#include <cstdio>
#include <limits>

namespace qvt {

EventLog::EventLog(TimeOfDay clock, QObject *parent) : QAbstractListModel(parent), clock_(std::move(clock))
{
    publish_timer_.setSingleShot(true);
    publish_timer_.setInterval(publish_interval_ms);
    connect(&publish_timer_, &QTimer::timeout, this, &EventLog::publish_pending);
}

void EventLog::add_log(QStringView text)
{
    thread_check_.check("EventLog::add_log");
    append_line(to_cp1251(text));
}

void EventLog::append_line(QByteArrayView raw)
{
    // Every line goes through the one escaping of control bytes, whoever wrote it: a stray line
    // break would otherwise put an unstamped half-line in the file.
    std::string escaped;
    // The view may point into escaped, so that string has to outlive the append below.
    QByteArrayView text = raw;
    if (needs_escaping(chars(raw))) {
        escaped = printable_field(chars(raw));
        text = bytes(escaped);
    }
    last_stamp_ = get_time_str(clock_);
    const qsizetype length = last_stamp_.size() + 1 + text.size() + 2;
    // A block is never grown past its reserved capacity, so a full one isn't copied to make room.
    // A line longer than block_size gets a block of its own size.
    if (blocks_.empty() || blocks_.back().size() + length > blocks_.back().capacity()) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(block_size, length));
    }
    QByteArray &block = blocks_.back();
    // The offset is the block's size before the append: after a first line with the text "abc" (9
    // + 1 + 3 + 2 bytes) the next starts at 15.
    index_.push_back({quint32(blocks_.size() - 1), quint32(block.size())});
    block.append(last_stamp_).append(' ').append(text).append("\r\n", 2);
    if (line_sink_)
        line_sink_(from_cp1251(QByteArrayView(block).sliced(index_.back().offset, length - 2)));

    // A running timer is left alone, since restarting it at each line would put off publishing for
    // as long as lines keep coming.
    if (!publish_timer_.isActive())
        publish_timer_.start();
}

QByteArrayView EventLog::raw_line(qsizetype i) const
{
    const Place place = index_[size_t(i)];
    const QByteArray &block = blocks_[place.block];
    // No length is stored: a line ends where the next one in its block starts, or at the block's
    // end.
    const bool last_in_block = size_t(i) + 1 == index_.size() || index_[size_t(i) + 1].block != place.block;
    const qsizetype end = last_in_block ? block.size() : index_[size_t(i) + 1].offset;
    return QByteArrayView(block).sliced(place.offset, end - place.offset);
}

QString EventLog::line(qsizetype i) const
{
    const QByteArrayView raw = raw_line(i);
    return from_cp1251(raw.first(raw.size() - 2));
}

void EventLog::save(const QString &path) const
{
    thread_check_.check("EventLog::save");
    SafeFile file(path);
    try {
        file.open();
        for (const QByteArray &block : blocks_)
            file.write(block);
        file.commit();
    } catch (const FileError &error) {
        const QString message = QStringLiteral("Cannot create file \"%1\". %2").arg(error.path(), error.reason());
        // The log is saved on the way out, when a box may no longer be seen: a planted link is
        // worth a line where the administrator's terminal or the service's journal keeps it.
        if (error.refused_link())
            std::fprintf(stderr, "%s\n", qPrintable(message));
        throw LogSaveError(message);
    }
}

void EventLog::publish_pending()
{
    thread_check_.check("EventLog::publish_pending");
    publish_timer_.stop();
    const int total = int(std::min<qsizetype>(size(), std::numeric_limits<int>::max()));
    // With nothing new, the row range below would end before it starts.
    if (total == published_)
        return;
    beginInsertRows({}, published_, total - 1);
    published_ = total;
    endInsertRows();
}

int EventLog::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : published_; }

QVariant EventLog::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= published_)
        return {};
    return line(index.row());
}

} // namespace qvt
