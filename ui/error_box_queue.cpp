/*
 * Turns error reports into boxes shown one after another. In Queued mode a report joins a deque
 * and a zero timer drains it from the event loop; the other modes bypass the deque.
 */
#include "ui/error_box_queue.h"

#include "text/cp1251.h"
#include "ui/dialogs.h"

#include <QTimer>
#include <cstdio>

namespace qvt {

using namespace Qt::StringLiterals;

ErrorBoxQueue::ErrorBoxQueue(Dialogs *dialogs, std::function<void(QStringView)> log, QObject *parent)
    : QObject(parent), dialogs_(dialogs), log_(std::move(log))
{
}

void ErrorBoxQueue::report(const QString &message)
{
    switch (mode_) {
    case Mode::Unattended:
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::fflush(stderr);
        return;
    case Mode::AtOnce:
        if (dialogs_)
            dialogs_->report_error(message);
        return;
    case Mode::Queued: break;
    }
    if (waiting_.size() >= max_waiting) {
        ++overflow_;
        return;
    }
    waiting_.push_back(message);
    // Only the first report schedules the drain. While a box is open the running loop in
    // show_waiting picks up newcomers, even when the deque had been emptied.
    if (!showing_ && waiting_.size() == 1)
        QTimer::singleShot(0, this, &ErrorBoxQueue::show_waiting);
}

void ErrorBoxQueue::show_waiting()
{
    if (showing_)
        return;
    showing_ = true;
    while (!waiting_.empty()) {
        // Copied and popped first, so the open box does not count towards max_waiting.
        const QString message = waiting_.front();
        waiting_.pop_front();
        if (dialogs_)
            dialogs_->report_error(message); // a nested event loop: the feed goes on meanwhile
    }
    showing_ = false;
    if (overflow_ > 0 && log_) {
        log_(u"Сообщения об ошибках не показаны, пока ждали своей очереди: "_s +
             QString::number(qulonglong(overflow_)));
        overflow_ = 0;
    }
}

} // namespace qvt
