#include "tests/support/window_fixture.h"

#include "tests/support/test_db.h"
#include "ui/main_window.h"

#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTcpSocket>
#include <QTimer>

std::unique_ptr<QTcpSocket> connect_game(const TForm1 &form, const QHostAddress &to)
{
    auto game = std::make_unique<QTcpSocket>();
    game->connectToHost(to, form.server.port());
    if (!game->waitForConnected(5000))
        qFatal("cannot connect to the listener");
    return game;
}

void send_text(QTcpSocket &game, const QByteArray &text)
{
    game.write(text);
    game.waitForBytesWritten(5000);
}

QString label_text(const TForm1 &form, const char *name) { return form.findChild<QLabel *>(name)->text(); }

void FakeDialogs::run_modal()
{
    if (!while_open)
        return;
    ++open_boxes;
    most_open = std::max(most_open, open_boxes);
    QEventLoop modal;
    QTimer::singleShot(0, &modal, [this, &modal] {
        const auto task = while_open;
        task();
        modal.quit();
    });
    modal.exec();
    --open_boxes;
}

WindowFixture::WindowFixture() : database(shared_db_settings()) {}

void WindowFixture::write_ini(const QByteArray &content)
{
    QFile file(path("main.ini"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

void WindowFixture::write_default_ini(const QByteArray &extra)
{
    write_ini("[connection]\r\nhost=" + database.host + "\r\nuser=" + database.user + "\r\nport=0\r\n" + extra);
}

StartupEnvironment WindowFixture::env()
{
    StartupEnvironment env;
    env.settings_folder = dir.path();
    env.password_key_path = path("key/password.key");
    env.clock = [this] { return now; };
    env.dialogs = &dialogs;
    env.database = database;
    env.log_file = path("QVT_last.log");
    return env;
}
