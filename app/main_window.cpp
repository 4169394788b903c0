/*
 * Builds the main window and runs the start-up and shutdown through it. The constructor lays out
 * the controls, connects the signals and then calls windowload(), which fills the controls from
 * main.ini, opens the feed listener and last the database. From then on the listener's events go
 * through the skyvex_ handlers to the mirror, and the mirror's signals come back to the status
 * labels. The handlers call the mirror inside guarded(), which turns a standard exception into an
 * error report.
 */
#include "app/main_window.h"

#include "app/dialogs.h"
#include "app/form_layout.h"
#include "app/ini_file.h"
#include "app/password_box.h"
#include "log/log_view.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

QLabel *label(QWidget *parent, const char *name, const char *text, int left, int top, int width, int height)
{
    QLabel *shown = place(new QLabel(u(text), parent), name, left, top, width, height);
    shown->setProperty("layout_width", width);
    return shown;
}

// Labels size themselves to their text, as they did where the layout was drawn: a fallback
// font wider than the original widens the label instead of cutting its text.
void fit(QLabel *label)
{
    // The property holds the drawn width, as resizing overwrites the label's own. A label drawn 37
    // wide becomes 45 for a text that needs 45, and returns to 37 when a later text needs only 30.
    label->resize(std::max(label->property("layout_width").toInt(), label->sizeHint().width()), label->height());
}

void set_text_colour(QLabel *label, QColor colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

// Members are initialised in the order the header declares them. env_ comes after event_log and
// ZConnection1 there, so env still holds its clock and database when they are read; declared
// earlier, env_ would already have moved them away.
TForm1::TForm1(StartupEnvironment env, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      event_log(env.clock), ZConnection1(env.database), mirror(ZConnection1, event_log), env_(std::move(env))
{
    build_controls();
    connect(&mirror, &Mirror::players_changed, this, &TForm1::show_players);
    connect(&mirror, &Mirror::mission_changed, this, &TForm1::show_mission);
    connect(&mirror, &Mirror::online_changed, this, &TForm1::server_on);
    // windowload() passes the stored setting to the mirror through this connection: ticking the
    // box emits toggled. The box starts unticked, so a setting that is off emits nothing.
    connect(use_history, &QCheckBox::toggled, &mirror, &Mirror::set_use_history);
    connect(&server, &FeedListener::connected, this, &TForm1::skyvex_connected);
    connect(&server, &FeedListener::text_received, this, &TForm1::skyvex_read);
    connect(&server, &FeedListener::disconnected, this, &TForm1::skyvex_disconnect);
    connect(&server, &FeedListener::broken, this, &TForm1::skyvex_broken);
    connect(&server, &FeedListener::refused, this, &TForm1::skyvex_refused);
    // An exception caught here is reported and the window still comes up; otherwise it would leave
    // the constructor and no TForm1 would exist.
    guarded([this] { windowload(); });
}

// Covers a window destroyed without a shutdown; after an earlier windowclose() the call does
// nothing. The controls still exist here, as the QWidget destructor deletes them later.
TForm1::~TForm1()
{
    windowclose();
}

void TForm1::build_controls()
{
    setObjectName("TForm1");
    setWindowTitle("Skyvex Server Statistic (QVT) v0.3");
    setFont(sans_serif(11));
    setFixedSize(578, 333);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    GroupBox1 = place(new QGroupBox(u("Параметры соединения"), this), "GroupBox1", 16, 8, 257, 193);
    label1 = label(GroupBox1, "label1", "Mysql сервер", 16, 32, 66, 13);
    mysql_host = place(new QLineEdit(GroupBox1), "mysql_host", 104, 32, 137, 21);
    Label2 = label(GroupBox1, "Label2", "Mysql user", 16, 72, 50, 13);
    mysql_user = place(new QLineEdit(GroupBox1), "mysql_user", 104, 64, 137, 21);
    Label3 = label(GroupBox1, "Label3", "Mysql passwd", 16, 104, 66, 13);
    mysql_passwd = place(new QLineEdit(GroupBox1), "mysql_passwd", 104, 96, 137, 21);
    mysql_passwd->setEchoMode(QLineEdit::Password);
    Label4 = label(GroupBox1, "Label4", "Порт", 16, 136, 25, 13);
    port = place(new QLineEdit(GroupBox1), "port", 104, 128, 137, 21);
    Button1 = place(new QPushButton(u("Сохранить настройки"), GroupBox1), "Button1", 64, 160, 129, 25);

    GroupBox2 = place(new QGroupBox(u("Системный лог"), this), "GroupBox2", 16, 200, 545, 121);
    log = place(new LogView(GroupBox2), "log", 8, 16, 529, 97);
    log->set_item_height(13);
    log->setModel(&event_log);

    GroupBox3 = place(new QGroupBox(u("Настройки"), this), "GroupBox3", 280, 8, 281, 89);
    use_log = place(new QCheckBox(u("Сохранять системный лог"), GroupBox3), "use_log", 8, 24, 161, 17);
    use_history = place(new QCheckBox(u("Сохранять налет на сервере в базе"), GroupBox3), "use_history", 8, 56,
                        209, 17);

    GroupBox4 = place(new QGroupBox(u("Состояние сервера"), this), "GroupBox4", 280, 104, 241, 97);
    Label5 = label(GroupBox4, "Label5", "Сервер:", 8, 24, 52, 16);
    Label6 = label(GroupBox4, "Label6", "Offline", 64, 24, 37, 16);
    Label7 = label(GroupBox4, "Label7", "Миссия:", 8, 48, 51, 16);
    Label8 = label(GroupBox4, "Label8", "", 64, 48, 0, 16);
    Label9 = label(GroupBox4, "Label9", "Игроков:", 8, 72, 58, 16);
    Label10 = label(GroupBox4, "Label10", "", 72, 72, 0, 16);
    for (QLabel *status : {Label5, Label6, Label7, Label8, Label9, Label10})
        status->setFont(sans_serif(13));
    // Comes after the fonts are set: server_on() fits Label6, and a size hint depends on the font.
    server_on(false);
    for (QLabel *shown : findChildren<QLabel *>())
        fit(shown);
    // The mission and the count change with nearly every event: they run to the box's edge
    // instead of measuring their text each time, and paint their own background so that the
    // box behind them is not painted again.
    for (QLabel *value : {Label8, Label10}) {
        // For Label8 this gives 241 - 64 - 8 = 169 pixels, for Label10 241 - 72 - 8 = 161. It has
        // to follow fit(), which sets widths too.
        value->resize(GroupBox4->width() - value->x() - 8, value->height());
        value->setAutoFillBackground(true);
    }

    about = place(new QPushButton("About", this), "about", 528, 128, 33, 25);
    exit_btn = place(new QPushButton("Exit", this), "exit_btn", 528, 160, 33, 25);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(exit_btn, &QPushButton::clicked, this, &TForm1::exit_btnClick);
    connect(about, &QPushButton::clicked, this, &TForm1::aboutClick);
    set_tab_order();
}

void TForm1::set_tab_order()
{
    const QWidget *order[] = {mysql_host, mysql_user, mysql_passwd, Button1, port, log,
                              use_log,    use_history, about,       exit_btn};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(const_cast<QWidget *>(order[i]), const_cast<QWidget *>(order[i + 1]));
}

void TForm1::guarded(const std::function<void()> &handler)
{
    // Qt does not support exceptions thrown from a slot through its event loop, so they end here.
    // Only std::exception and its subclasses are caught, and without a dialogs object the error
    // goes unreported.
    try {
        handler();
    } catch (const std::exception &error) {
        if (env_.dialogs)
            env_.dialogs->report_error(QString::fromUtf8(error.what()));
    }
}

// The port and the login are read back from the controls, so the start-up uses what the window
// shows. If the listener cannot open, the database is not tried; if the database cannot be opened,
// the listener stays open.
void TForm1::windowload()
{
    const PasswordBox box(env_.password_key_path);
    const Settings settings = read_settings(settings_path(env_.settings_folder), box);
    mysql_host->setText(from_cp1251(settings.host));
    mysql_user->setText(from_cp1251(settings.user));
    mysql_passwd->setText(from_cp1251(settings.password));
    port->setText(from_cp1251(settings.port));
    use_log->setChecked(settings.save_log);
    use_history->setChecked(settings.use_history);
    if (settings.password_unreadable)
        add_log(ru("Пароль в main.ini не расшифровывается: введите его заново и сохраните настройки"));
    // Set before the listener opens, so that the first connection is already judged by the list.
    apply_allow_list(settings.allow);

    mirror.reset_status();

    const std::int32_t listen_port = str_to_int(to_cp1251(port->text()));
    if (!server.open(listen_port)) {
        add_log(ru("Ошибка запуска сервер-сокета"));
        return;
    }

    // A copy, in which only the host, user and password are replaced; the rest stays as the
    // environment gave it. The port in the window is the listener's, not the database's.
    DbSettings database = env_.database;
    database.host = to_cp1251(mysql_host->text());
    database.user = to_cp1251(mysql_user->text());
    database.password = to_cp1251(mysql_passwd->text());
    ZConnection1.set_settings(database);
    // Only a failed open() is dealt with here; an exception from the statement below passes on to
    // guarded().
    try {
        ZConnection1.open();
    } catch (const DbError &) {
        add_log(ru("Ошибка соединения с базой данных"));
        return;
    }
    add_log(ru("Mysql соединение ... успешно"));
    // Tells the MySQL server that this connection sends and expects Windows-1251, the encoding
    // to_cp1251() produces.
    ZConnection1.execute("SET NAMES CP1251");
    add_log(ru("Ожидание сервера skyvex..."));
}

void TForm1::apply_allow_list(const QByteArray &allow)
{
    PeerAllowList list;
    QByteArray bad;
    if (!list.parse(allow, &bad))
        add_log(ru("Ошибка в списке allow файла main.ini: ") + bad +
                ru("; соединения принимаются только с этого компьютера"));
    server.set_allow_list(list);
}

void TForm1::windowclose()
{
    if (closed_)
        return;
    // Set first, so a second call returns at once even if a step below leads back here.
    closed_ = true;
    guarded([this] {
        if (use_log->isChecked())
            event_log.save(env_.log_file);
        mirror.on_shutdown();
    });
    // Connections still open go without their disconnection handling: we are leaving.
    server.drop_all();
}

void TForm1::skyvex_connected(const QByteArray &host)
{
    guarded([&] { mirror.on_connected(host); });
}

void TForm1::skyvex_read(const QByteArray &text)
{
    guarded([&] { mirror.on_text(text); });
}

void TForm1::skyvex_disconnect()
{
    guarded([&] { mirror.on_disconnected(); });
}

void TForm1::skyvex_broken(const QString &error)
{
    // A connection reset or aborted by the peer is as gone as a closed one.
    add_log(ru("Ошибка соединения с сервером: ") + to_cp1251(error));
    skyvex_disconnect();
}

void TForm1::skyvex_refused(const QHostAddress &peer)
{
    add_log(ru("Отклонено соединение с адреса ") + peer.toString().toLatin1() +
            ru(": его нет в списке allow файла main.ini"));
}

Settings TForm1::settings_from_controls() const
{
    // allow and password_unreadable have no control, so they keep the defaults of a new Settings.
    Settings settings;
    settings.host = to_cp1251(mysql_host->text());
    settings.user = to_cp1251(mysql_user->text());
    settings.password = to_cp1251(mysql_passwd->text());
    settings.port = to_cp1251(port->text());
    settings.save_log = use_log->isChecked();
    settings.use_history = use_history->isChecked();
    return settings;
}

void TForm1::Button1Click()
{
    // Only writes the file: the listener and the database connection go on with the values from
    // windowload(). If writing throws, the success line is not logged.
    guarded([this] {
        write_settings(settings_path(env_.settings_folder), settings_from_controls(),
                       PasswordBox(env_.password_key_path));
        add_log(ru("Настройки соединения успешно сохранены"));
    });
}

void TForm1::exit_btnClick()
{
    // Only asks to quit; the receiver of the signal does the rest. Without a dialogs object nobody
    // can confirm, and the click does nothing.
    if (env_.dialogs && env_.dialogs->confirm_exit())
        emit quit_requested();
}

void TForm1::aboutClick()
{
    emit about_requested();
}

void TForm1::server_on(bool flag)
{
    Label6->setText(flag ? "Online" : "Offline");
    fit(Label6);
    set_text_colour(Label6, flag ? QColor(0x00, 0x80, 0x00) : QColor(0xFF, 0x00, 0x00));
}

void TForm1::show_players(std::int32_t players)
{
    const QString text = QString::number(players);
    if (Label10->text() != text)
        Label10->setText(text);
}

void TForm1::show_mission(const QByteArray &mission)
{
    const QString text = from_cp1251(mission);
    if (Label8->text() != text)
        Label8->setText(text);
}
