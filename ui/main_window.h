#pragma once
// The main window: connection settings, the server's state and the event log. Creating it runs
// the start-up sequence; windowclose() runs the shutdown sequence while the listener and the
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
class LogView;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(StartupEnvironment env, QWidget *parent = nullptr);
    ~TForm1() override;

    void windowload();
    void windowclose();
    void Button1Click();
    void exit_btnClick();
    void aboutClick();
    void server_on(bool flag);

    // The feed listener's events.
    void skyvex_connected(const QByteArray &host);
    void skyvex_read(const QByteArray &text);
    void skyvex_disconnect();

    // Appends one line of Windows-1251 text to the event log.
    void add_log(QByteArrayView text) { event_log.add_log(text); }
    // Runs a handler; an error it does not deal with goes to the default error report.
    void guarded(const std::function<void()> &handler) { station.guarded(handler); }
    // Set when the program is told to leave by a signal: no box may wait for a person then.
    void set_unattended_exit() { errors_.set_mode(ErrorBoxQueue::Mode::Unattended); }

    Station station;
    EventLog &event_log;  // the lines the log view shows
    FeedListener &server; // the game server's listener

signals:
    void quit_requested();
    void about_requested();

private:
    void build_controls();
    void set_tab_order();
    void show_players(std::int32_t players);
    void show_mission(const QByteArray &mission);
    Settings settings_from_controls() const;

    StartupEnvironment env_;
    Settings loaded_; // as read from main.ini at start-up
    ErrorBoxQueue errors_;
    bool closed_ = false;

    // The controls keep the names of the window's design; HACKING.md maps them all.
    QGroupBox *GroupBox1;    // "Параметры соединения": the connection settings
    QGroupBox *GroupBox2;    // "Системный лог": the event log
    QGroupBox *GroupBox3;    // "Настройки": what is kept
    QGroupBox *GroupBox4;    // "Состояние сервера": the status panel
    QLabel *label1;          // caption of mysql_host
    QLabel *Label2;          // caption of mysql_user
    QLabel *Label3;          // caption of mysql_passwd
    QLabel *Label4;          // caption of port
    QLabel *Label5;          // "Сервер:"
    QLabel *Label6;          // the server's state: Online (green) or Offline (red)
    QLabel *Label7;          // "Миссия:"
    QLabel *Label8;          // the current mission
    QLabel *Label9;          // "Игроков:"
    QLabel *Label10;         // the player count
    QLineEdit *mysql_host;   // database host
    QLineEdit *mysql_user;   // database user
    QLineEdit *mysql_passwd; // database password, masked
    QLineEdit *port;         // the feed listener's port (not the database's)
    QPushButton *Button1;    // save the settings
    QPushButton *about;      // show the About window
    QPushButton *exit_btn;   // ask, then leave
    QCheckBox *use_log;      // save the event log at exit
    QCheckBox *use_history;  // keep flight records in the database
    LogView *log;            // the event log's view
};
