#include "ui/main_window.h"

#include "text/bytes.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"
#include "ui/dialogs.h"
#include "ui/form_layout.h"
#include "ui/log_view.h"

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
    return place(new QLabel(u(text), parent), name, left, top, width, height);
}

void set_text_colour(QLabel *label, QColor colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

TForm1::TForm1(StartupEnvironment env, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      station(env), event_log(station.event_log), server(station.server), env_(std::move(env)),
      errors_(env_.dialogs, [this](QByteArrayView text) { add_log(text); })
{
    build_controls();
    connect(&station, &Station::players_changed, this, &TForm1::show_players);
    connect(&station, &Station::mission_changed, this, &TForm1::show_mission);
    connect(&station, &Station::online_changed, this, &TForm1::server_on);
    connect(&station, &Station::error_reported, &errors_, &ErrorBoxQueue::report);
    connect(use_history, &QCheckBox::toggled, &station, &Station::set_use_history);
    guarded([this] { windowload(); });
}

TForm1::~TForm1() { windowclose(); }

void TForm1::build_controls()
{
    setObjectName("TForm1");
    setWindowTitle("Skyvex Server Statistic (QVT) v" SKYVEX_VERSION);
    setFont(sans_serif(11));
    setFixedSize(578, 333);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // GroupBox1 and GroupBox4 end a pixel above GroupBox2: sharing its top row, their frames'
    // foot would run through its title band.
    GroupBox1 = place(new QGroupBox(u("Параметры соединения"), this), "GroupBox1", 16, 8, 257, 192);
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
    log->set_model(&event_log);

    GroupBox3 = place(new QGroupBox(u("Настройки"), this), "GroupBox3", 280, 8, 281, 89);
    use_log = place(new QCheckBox(u("Сохранять системный лог"), GroupBox3), "use_log", 8, 24, 161, 17);
    use_history =
        place(new QCheckBox(u("Сохранять налет на сервере в базе"), GroupBox3), "use_history", 8, 56, 209, 17);

    GroupBox4 = place(new QGroupBox(u("Состояние сервера"), this), "GroupBox4", 280, 104, 241, 96);
    Label5 = label(GroupBox4, "Label5", "Сервер:", 8, 24, 52, 16);
    Label6 = label(GroupBox4, "Label6", "Offline", 64, 24, 37, 16);
    Label7 = label(GroupBox4, "Label7", "Миссия:", 8, 48, 51, 16);
    Label8 = label(GroupBox4, "Label8", "", 64, 48, 0, 16);
    Label9 = label(GroupBox4, "Label9", "Игроков:", 8, 72, 58, 16);
    Label10 = label(GroupBox4, "Label10", "", 72, 72, 0, 16);
    for (QLabel *status : {Label5, Label6, Label7, Label8, Label9, Label10})
        status->setFont(sans_serif(13));
    server_on(false);
    for (QLabel *shown : findChildren<QLabel *>())
        fit(shown);
    // The mission and the count change with nearly every event: they run to the box's edge
    // instead of measuring their text each time, and paint their own background so that the
    // box behind them is not painted again.
    for (QLabel *value : {Label8, Label10}) {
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
    const QWidget *order[] = {mysql_host, mysql_user, mysql_passwd, Button1, port,
                              log,        use_log,    use_history,  about,   exit_btn};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(const_cast<QWidget *>(order[i]), const_cast<QWidget *>(order[i + 1]));
}

void TForm1::windowload()
{
    const Settings settings = station.read_settings_file();
    mysql_host->setText(from_cp1251(settings.host));
    mysql_user->setText(from_cp1251(settings.user));
    mysql_passwd->setText(from_cp1251(settings.password));
    port->setText(from_cp1251(settings.port));
    use_log->setChecked(settings.save_log);
    use_history->setChecked(settings.use_history);
    loaded_ = settings;
    station.start(settings_from_controls());
}

void TForm1::windowclose()
{
    if (closed_)
        return;
    closed_ = true;
    // The event loop is over: a box now opens at once, or, after a signal, nobody sees it.
    if (errors_.mode() == ErrorBoxQueue::Mode::Queued)
        errors_.set_mode(ErrorBoxQueue::Mode::AtOnce);
    station.shutdown(use_log->isChecked());
}

void TForm1::skyvex_connected(const QByteArray &host) { station.skyvex_connected(host); }

void TForm1::skyvex_read(const QByteArray &text) { station.skyvex_read(text); }

void TForm1::skyvex_disconnect() { station.skyvex_disconnect(); }

Settings TForm1::settings_from_controls() const
{
    // Keys edited in the file only (allow, tls, [web]...) keep what was read.
    Settings settings = loaded_;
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
    guarded([this] { station.save_settings(settings_from_controls()); });
}

void TForm1::exit_btnClick()
{
    if (env_.dialogs && env_.dialogs->confirm_exit())
        emit quit_requested();
}

void TForm1::aboutClick() { emit about_requested(); }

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
    const QString text = from_cp1251(bytes(printable_field(chars(mission))));
    if (Label8->text() != text)
        Label8->setText(text);
}
