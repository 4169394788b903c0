#pragma once
// The statements of a group's run of feed events, written as multi-row statements. Each
// pilot's own statements keep their order; those of different pilots touch different rows and
// may be sent in any order, so a run holds, for each kind of statement (in the order an event
// runs them: a leave from the roster, a close, a prune, a join to the roster, a flight opened),
// every pilot's one, and sends each kind as one statement. A pilot whose next statement would
// come before one of his already held ends the run; so does any other statement (a mission, a
// close of every flight), which the mirror sends after the run.
//
// Flights open one statement each, in the order they came: a multi-row INSERT … SELECT reserves
// history's ids in blocks and would leave gaps the single ones do not.
#include "db/connection.h"

#include <QByteArray>
#include <QHash>
#include <array>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace qvt {

class StatementBatch {
public:
    // Holds the statement when it is one a run can take, sending the run first when this
    // pilot's order asks for it; false for any other statement, which the caller sends after
    // send(). Throws DbError when the run had to be sent and that failed.
    bool hold(Connection &connection, std::string_view sql, std::initializer_list<QByteArrayView> values);
    // Queues what the run holds on the connection, then starts a new run. Throws DbError.
    void send(Connection &connection);
    // Forgets what the run holds (the group is given up).
    void clear();
    bool empty() const { return last_step_.isEmpty(); }

private:
    enum Step { Leave, Close, Prune, Join, Open };
    struct ClosedRow {
        QByteArray name, time, moment;
    };
    std::vector<QByteArray> leaves_, prunes_;
    std::vector<ClosedRow> closes_;
    std::vector<std::array<QByteArray, 3>> joins_;
    std::vector<std::array<QByteArray, 9>> opens_;
    QHash<QByteArray, int> last_step_; // each pilot's latest step in the run, by the name the keys compare
};

} // namespace qvt
