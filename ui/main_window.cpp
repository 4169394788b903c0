/*
 * Builds the window's controls by hand and ties them to the Station it owns. Construction makes
 * the controls, connects the station's signals to the labels and the error queue, then loads the
 * settings into the controls and starts the station with what the controls hold. From then on the
 * feed's signals update the status labels, while the buttons read the controls back or emit
 * requests for the owner to act on. Shutting down switches how errors are shown before it stops
 * the station, and runs its sequence once.
 */
#include "ui/main_window.h"

#include "text/bytes.h"
#include "text/cp1251.h"
#include "text/printable.h"
#include "ui/dialogs.h"
#include "ui/form_layout.h"
#include "ui/log_view.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

QLabel *label(QWidget *parent, const char *name, const QString &text, int left, int top, int width, int height)
{
    return place(new QLabel(text, parent), name, left, top, width, height);
}

void set_text_colour(QLabel *label, QColor colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

// Members are initialised in the order they are declared: station_ takes a copy of env before env_
// moves from it, so swapping the two declarations would hand the station an emptied one. errors_
// is declared after station_ and so destroyed before it, which matters because its log callback
// writes through station_.
TForm1::TForm1(StartupEnvironment env, Dialogs *dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      station_(env), env_(std::move(env)), dialogs_(dialogs),
      errors_(dialogs, [this](QStringView text) { add_log(text); })
{
    build_controls();
    // These connections come before start_up(), so whatever the station reports while starting
    // already reaches the labels and the error queue.
    connect(&station_.feed(), &FeedIntake::players_changed, this, &TForm1::show_players);
    connect(&station_.feed(), &FeedIntake::mission_changed, this, &TForm1::show_mission);
    connect(&station_.feed(), &FeedIntake::online_changed, this, &TForm1::show_server_state);
    connect(&station_, &Station::error_reported, &errors_, &ErrorBoxQueue::report);
    // This box acts as soon as it is toggled, without the save button, and start_up() also
    // triggers it when the file turns the option on. The log box has no such connection: its state
    // is read when settings are gathered and again at shutdown.
    connect(use_history_check_, &QCheckBox::toggled, &station_, &Station::set_use_history);
    guarded([this] { start_up(); });
}

// Runs while the members still exist, since the sequence needs both the station and the check box.
// After an explicit shut_down() it does nothing.
TForm1::~TForm1() { shut_down(); }

void TForm1::build_controls()
{
    setObjectName("TForm1");
    setWindowTitle("Skyvex Server Statistic (QVT) v" SKYVEX_VERSION);
    setFont(sans_serif(11));
    setFixedSize(578, 333);
    // Needs the fixed size set just above, since rect() is used to centre the window. For 578 by
    // 333, rect().center() is (288, 166); on a screen whose available area centres on (959, 539)
    // the window moves to (671, 373). With no screen it stays where the platform puts it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    build_connection_box();

    log_box_ = place(new QGroupBox(u"Системный лог"_s, this), "GroupBox2", 16, 200, 545, 121);
    log_view_ = place(new LogView(log_box_), "log", 8, 16, 529, 97);
    log_view_->set_item_height(13);
    log_view_->set_model(&station_.event_log);

    options_box_ = place(new QGroupBox(u"Настройки"_s, this), "GroupBox3", 280, 8, 281, 89);
    save_log_check_ = place(new QCheckBox(u"Сохранять системный лог"_s, options_box_), "use_log", 8, 24, 161, 17);
    use_history_check_ =
        place(new QCheckBox(u"Сохранять налет на сервере в базе"_s, options_box_), "use_history", 8, 56, 209, 17);

    // Built before the loop below, which measures labels with the font they have by then; the
    // status labels get a larger one in there.
    build_status_box();
    for (QLabel *shown : findChildren<QLabel *>())
        fit(shown);
    // The mission and the count change with nearly every event: they run to the box's edge
    // instead of measuring their text each time, and paint their own background so that the
    // box behind them is not painted again.
    for (QLabel *value : {mission_, players_}) {
        // The status box is 241 wide, so the mission at x = 64 gets 241 - 64 - 8 = 169 pixels and
        // the count at x = 72 gets 161. This must follow the fit() loop, which would otherwise
        // size these two, still empty, to their text.
        value->resize(status_box_->width() - value->x() - 8, value->height());
        value->setAutoFillBackground(true);
    }

    about_button_ = place(new QPushButton("About", this), "about", 528, 128, 33, 25);
    exit_button_ = place(new QPushButton("Exit", this), "exit_btn", 528, 160, 33, 25);

    connect(save_button_, &QPushButton::clicked, this, &TForm1::save_settings);
    connect(exit_button_, &QPushButton::clicked, this, &TForm1::ask_to_leave);
    connect(about_button_, &QPushButton::clicked, this, &TForm1::show_about);
    set_tab_order();
}

void TForm1::build_connection_box()
{
    // The connection box and the status box end a pixel above the log's box: sharing its top
    // row, their frames' foot would run through its title band.
    connection_box_ = place(new QGroupBox(u"Параметры соединения"_s, this), "GroupBox1", 16, 8, 257, 192);
    host_caption_ = label(connection_box_, "label1", u"Mysql сервер"_s, 16, 32, 66, 13);
    host_edit_ = place(new QLineEdit(connection_box_), "mysql_host", 104, 32, 137, 21);
    user_caption_ = label(connection_box_, "Label2", u"Mysql user"_s, 16, 72, 50, 13);
    user_edit_ = place(new QLineEdit(connection_box_), "mysql_user", 104, 64, 137, 21);
    password_caption_ = label(connection_box_, "Label3", u"Mysql passwd"_s, 16, 104, 66, 13);
    password_edit_ = place(new QLineEdit(connection_box_), "mysql_passwd", 104, 96, 137, 21);
    password_edit_->setEchoMode(QLineEdit::Password);
    port_caption_ = label(connection_box_, "Label4", u"Порт"_s, 16, 136, 25, 13);
    port_edit_ = place(new QLineEdit(connection_box_), "port", 104, 128, 137, 21);
    save_button_ = place(new QPushButton(u"Сохранить настройки"_s, connection_box_), "Button1", 64, 160, 129, 25);
}

void TForm1::build_status_box()
{
    status_box_ = place(new QGroupBox(u"Состояние сервера"_s, this), "GroupBox4", 280, 104, 241, 96);
    server_caption_ = label(status_box_, "Label5", u"Сервер:"_s, 8, 24, 52, 16);
    server_state_ = label(status_box_, "Label6", u"Offline"_s, 64, 24, 37, 16);
    mission_caption_ = label(status_box_, "Label7", u"Миссия:"_s, 8, 48, 51, 16);
    mission_ = label(status_box_, "Label8", QString(), 64, 48, 0, 16);
    players_caption_ = label(status_box_, "Label9", u"Игроков:"_s, 8, 72, 58, 16);
    players_ = label(status_box_, "Label10", QString(), 72, 72, 0, 16);
    for (QLabel *status : {server_caption_, server_state_, mission_caption_, mission_, players_caption_, players_})
        status->setFont(sans_serif(13));
    // Sets the colour along with the text, so the label is red from the start rather than only
    // after the first online_changed.
    show_server_state(false);
}

void TForm1::set_tab_order()
{
    const QWidget *order[] = {host_edit_, user_edit_,      password_edit_,     save_button_,  port_edit_,
                              log_view_,  save_log_check_, use_history_check_, about_button_, exit_button_};
    // Links each control to the next, so ten entries make nine links. The links are made from
    // first to last because each call places its second widget after its first.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(const_cast<QWidget *>(order[i]), const_cast<QWidget *>(order[i + 1]));
}

void TForm1::start_up()
{
    const Settings settings = station_.read_settings_file();
    host_edit_->setText(from_cp1251(settings.host));
    user_edit_->setText(from_cp1251(settings.user));
    password_edit_->setText(from_cp1251(settings.password));
    port_edit_->setText(from_cp1251(settings.port));
    save_log_check_->setChecked(settings.save_log);
    use_history_check_->setChecked(settings.use_history);
    // Must be set before settings_from_controls(), which starts from loaded_; otherwise the
    // station would start without the keys that have no control.
    loaded_ = settings;
    station_.start(settings_from_controls());
}

void TForm1::shut_down()
{
    if (closed_)
        return;
    // Set before the work begins, so a second call returns even if it comes while the sequence is
    // still running.
    closed_ = true;
    // The event loop is over: a box now opens at once, or, after a signal, nobody sees it.
    if (errors_.mode() == ErrorBoxQueue::Mode::Queued)
        errors_.set_mode(ErrorBoxQueue::Mode::AtOnce);
    station_.shutdown(save_log_check_->isChecked());
}

Settings TForm1::settings_from_controls() const
{
    // Keys edited in the file only (allow, tls, [web]...) keep what was read.
    Settings settings = loaded_;
    // Text goes back to Windows-1251 bytes, the reverse of the conversion in start_up().
    settings.host = to_cp1251(host_edit_->text());
    settings.user = to_cp1251(user_edit_->text());
    settings.password = to_cp1251(password_edit_->text());
    settings.port = to_cp1251(port_edit_->text());
    settings.save_log = save_log_check_->isChecked();
    settings.use_history = use_history_check_->isChecked();
    return settings;
}

void TForm1::save_settings()
{
    // Unlike the start-up path, loaded_ is not updated here: it goes on supplying just the keys
    // without a control, and the rest is overwritten from the controls each time.
    guarded([this] { station_.save_settings(settings_from_controls()); });
}

void TForm1::ask_to_leave()
{
    // Without dialogs, or when the answer is No, nothing is emitted and the program keeps running.
    // The cause is passed to the station before the request goes out, as the receiver may end the
    // event loop.
    if (dialogs_ && dialogs_->confirm_exit()) {
        station_.stopping(u"кнопка «Выход»"_s);
        emit quit_requested();
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    station_.stopping(u"окно закрыто"_s);
    QWidget::closeEvent(event);
}

void TForm1::show_about() { emit about_requested(); }

void TForm1::show_server_state(bool online)
{
    server_state_->setText(QLatin1String(online ? "Online" : "Offline"));
    // The new word has a different width, so the label is measured again after each change.
    fit(server_state_);
    set_text_colour(server_state_, online ? QColor(0x00, 0x80, 0x00) : QColor(0xFF, 0x00, 0x00));
}

void TForm1::show_players(std::int32_t players)
{
    const QString text = QString::number(players);
    // The label is touched only when its text differs, so an event that repeats the same count
    // costs no repaint.
    if (players_->text() != text)
        players_->setText(text);
}

void TForm1::show_mission(const QByteArray &mission)
{
    const QString text = shown_field(mission);
    if (mission_->text() != text)
        mission_->setText(text);
}

} // namespace qvt
