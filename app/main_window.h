#pragma once
// The main window: connection settings, the server's state and the event log. Creating it runs
// the start-up sequence; windowclose() runs the shutdown sequence while the listener and the
// database connection still exist.
#include "app/settings.h"
#include "app/startup_environment.h"
#include "db/connection.h"
#include "db/mirror.h"
#include "feed/feed_listener.h"
#include "log/event_log.h"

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
    void skyvex_broken(const QString &error);
    void skyvex_refused(const QHostAddress &peer);

    // Appends one line of Windows-1251 text to the event log.
    void add_log(QByteArrayView text) { event_log.add_log(text); }
    // Runs a handler; an error it does not deal with goes to the default error report.
    void guarded(const std::function<void()> &handler);

    EventLog event_log;
    Connection ZConnection1;
    Mirror mirror;
    FeedListener server;

signals:
    void quit_requested();
    void about_requested();

private:
    void build_controls();
    void apply_allow_list(const QByteArray &allow);
    void set_tab_order();
    void show_players(std::int32_t players);
    void show_mission(const QByteArray &mission);
    Settings settings_from_controls() const;

    StartupEnvironment env_;
    bool closed_ = false;

    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3, *GroupBox4;
    QLabel *label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10;
    QLineEdit *mysql_host, *mysql_user, *mysql_passwd, *port;
    QPushButton *Button1, *about, *exit_btn;
    QCheckBox *use_log, *use_history;
    LogView *log;
};
