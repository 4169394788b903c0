#pragma once
// The main window: connection settings, the server's state and the event log. Creating it runs
// the start-up sequence; shut_down() runs the shutdown sequence while the listener and the
// database connection still exist. The work itself is the Station's: the window fills it from
// its controls and shows what it reports.
#include "station/station.h"
#include "ui/error_box_queue.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qvt {

class LogView;
class WindowProbe;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // dialogs: the boxes that ask and report; null: nothing asks, errors are only logged. Never
    // defaulted, so that no window loses its boxes by leaving them out.
    TForm1(StartupEnvironment env, Dialogs *dialogs, QWidget *parent = nullptr);
    ~TForm1() override;

    // Fills the controls from main.ini and starts the station with them.
    void start_up();
    // The shutdown sequence, once; the destructor runs it if nobody did.
    void shut_down();
    // What the window's buttons do: Button1, exit_btn, about.
    void save_settings();
    void ask_to_leave();
    void show_about();
    // Label6: "Online" in green or "Offline" in red.
    void show_server_state(bool online);

    // Appends one line of Windows-1251 text to the event log.
    void add_log(QStringView text) { station_.add_log(text); }
    // Runs a handler; an error it does not deal with goes to the default error report.
    void guarded(const std::function<void()> &handler) { station_.guarded(handler); }
    // Set when the program is told to leave by a signal: no box may wait for a person then.
    void set_unattended_exit() { errors_.set_mode(ErrorBoxQueue::Mode::Unattended); }

signals:
    void quit_requested();
    void about_requested();

protected:
    // The close box ends the program (the last window closed); the log says so.
    void closeEvent(QCloseEvent *event) override;

private:
    // The station is the window's own: the shell hands it to the statistics page and the
    // notifications, and tests look at it through their probe.
    friend class Shell;
    friend class WindowProbe;

    void build_controls();
    void build_connection_box();
    void build_status_box();
    void set_tab_order();
    void show_players(std::int32_t players);
    void show_mission(const QByteArray &mission);
    Settings settings_from_controls() const;

    Station station_;
    StartupEnvironment env_;
    Dialogs *dialogs_; // may be null
    Settings loaded_;  // as read from main.ini at start-up
    ErrorBoxQueue errors_;
    bool closed_ = false;

    // Each control's object name is its name in the window's design (in quotes below), by
    // which people and tests find it; HACKING.md maps them all.
    QGroupBox *connection_box_;    // "GroupBox1": "Параметры соединения", the connection settings
    QGroupBox *log_box_;           // "GroupBox2": "Системный лог", the event log
    QGroupBox *options_box_;       // "GroupBox3": "Настройки", what is kept
    QGroupBox *status_box_;        // "GroupBox4": "Состояние сервера", the status panel
    QLabel *host_caption_;         // "label1"
    QLabel *user_caption_;         // "Label2"
    QLabel *password_caption_;     // "Label3"
    QLabel *port_caption_;         // "Label4"
    QLabel *server_caption_;       // "Label5": "Сервер:"
    QLabel *server_state_;         // "Label6": Online (green) or Offline (red)
    QLabel *mission_caption_;      // "Label7": "Миссия:"
    QLabel *mission_;              // "Label8": the current mission
    QLabel *players_caption_;      // "Label9": "Игроков:"
    QLabel *players_;              // "Label10": the player count
    QLineEdit *host_edit_;         // "mysql_host": database host
    QLineEdit *user_edit_;         // "mysql_user": database user
    QLineEdit *password_edit_;     // "mysql_passwd": database password, masked
    QLineEdit *port_edit_;         // "port": the feed listener's port (not the database's)
    QPushButton *save_button_;     // "Button1": save the settings
    QPushButton *about_button_;    // "about": show the About window
    QPushButton *exit_button_;     // "exit_btn": ask, then leave
    QCheckBox *save_log_check_;    // "use_log": save the event log at exit
    QCheckBox *use_history_check_; // "use_history": keep flight records in the database
    LogView *log_view_;            // "log": the event log's view
};

} // namespace qvt
