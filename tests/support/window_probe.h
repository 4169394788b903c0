#pragma once
// What a test sees of the main window beyond its controls: the station behind it, its event log
// and its listener. The window keeps them to itself; tests look at them only through here.
#include "ui/main_window.h"

namespace qvt {

class WindowProbe {
public:
    explicit WindowProbe(TForm1 &form) : form_(form) {}

    Station &station() const { return form_.station_; }
    EventLog &event_log() const { return form_.station_.event_log; }
    FeedListener &server() const { return form_.station_.feed().server; }

private:
    TForm1 &form_;
};

} // namespace qvt
