#include "notify/notify_test.h"

#include "notify/message_body.h"
#include "notify/notifier.h"
#include "notify/webhook_exchange.h"
#include "settings/settings_check.h"
#include "text/cp1251.h"
#include "text/printable.h"

#include <QDateTime>
#include <QEventLoop>

namespace qvt {

namespace {

void say(std::FILE *out, const QByteArray &line)
{
    const QByteArray shown = printable_line(line) + '\n';
    std::fwrite(shown.constData(), 1, size_t(shown.size()), out);
}

WebhookExchange::Answer send_test(const NotifySetup &setup)
{
    const Notifier::Options bounds;
    const std::int64_t now_ms = QDateTime::currentMSecsSinceEpoch();
    const QByteArray body = MessageBody::make(setup.format, {setup.server, now_ms, bounds.late_after.count()},
                                              {Notice(Notice::Kind::Test, {}, now_ms)}, 0);
    QEventLoop loop;
    WebhookExchange::Answer answer;
    bool over = false;
    auto *exchange = new WebhookExchange(setup.url, setup.authority, body, bounds.answer_limit, bounds.timeout, &loop);
    QObject::connect(exchange, &WebhookExchange::finished, &loop, [&](const WebhookExchange::Answer &got) {
        answer = got;
        over = true;
        loop.quit();
    });
    if (!over)
        loop.exec();
    return answer;
}

// Whether the endpoint took the message; its line either way.
bool tried(std::FILE *out, const char *key, const NotifySetup &setup)
{
    const WebhookExchange::Answer answer = send_test(setup);
    const QByteArray where = QByteArray(key) + " (" + setup.where() + ")";
    const bool taken = answer.status >= 200 && answer.status < 300;
    if (taken)
        say(out, ru("ок: ") + where + ru(": ответ ") + QByteArray::number(answer.status));
    else if (answer.status != 0)
        say(out, ru("ОШИБКА: ") + where + ru(": ответ ") + QByteArray::number(answer.status) +
                     ru(", тестовое сообщение не принято"));
    else
        say(out, ru("ОШИБКА: ") + where + ru(": нет ответа: ") + answer.why);
    return taken;
}

} // namespace

int test_notifications(const StartupEnvironment &env, std::FILE *out)
{
    const SettingsCheck check = read_checked_settings(main_ini_path(env), PasswordBox(env.password_key_path));
    const NotifySetup setup = notify_setup(check.settings);
    if (check.unreadable)
        for (const QString &line : check.problems)
            say(out, ru("ОШИБКА: ") + to_cp1251(line));
    for (const QByteArray &line : setup.problems)
        say(out, ru("ОШИБКА: ") + line);
    for (const QByteArray &line : setup.warnings)
        say(out, ru("ПРЕДУПРЕЖДЕНИЕ: ") + line);
    int failed = 0;
    int sent = 0;
    if (setup.enabled) {
        failed += tried(out, "url", setup) ? 0 : 1;
        ++sent;
        if (!setup.admin_url.isEmpty()) {
            failed += tried(out, "admin_url", setup.for_admin()) ? 0 : 1;
            ++sent;
        }
    } else if (setup.problems.isEmpty() && !check.unreadable) {
        say(out, ru("ОШИБКА: уведомления не настроены: url раздела [notify] файла main.ini пуст"));
    }
    const bool all_taken = sent > 0 && failed == 0;
    say(out, ru("Проверка уведомлений: ") +
                 (all_taken ? ru("все адреса приняли сообщение")
                            : ru("не приняли адресов: ") + QByteArray::number(sent > 0 ? failed : 1)));
    std::fflush(out);
    return all_taken ? 0 : 1;
}

} // namespace qvt
