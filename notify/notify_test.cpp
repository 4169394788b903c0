/*
 * Sends one test message to each configured webhook and prints how each went. test_notifications
 * reads the settings, prints their problems and warnings, then lets tried handle url and, when
 * set, admin_url one after the other. tried turns the answer into a line and a verdict, and
 * send_test makes the asynchronous exchange look like a plain call by running a local event loop
 * until it finishes.
 */
#include "notify/notify_test.h"

#include "notify/message_body.h"
#include "notify/notifier.h"
#include "notify/webhook_exchange.h"
#include "settings/settings_check.h"
#include "station/output_line.h"
#include "text/cp1251.h"

#include <QDateTime>
#include <QEventLoop>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

void say(std::FILE *out, const QString &line) { write_output_line(out, line); }

WebhookExchange::Answer send_test(const NotifySetup &setup)
{
    // Default options, so the limits on time and answer size are the ones a notifier has when it
    // is given no others.
    const Notifier::Options bounds;
    const std::int64_t now_ms = QDateTime::currentMSecsSinceEpoch();
    const QByteArray body = MessageBody::make(setup.format, {setup.server, now_ms, bounds.late_after.count()},
                                              {Notice(Notice::Kind::Test, {}, now_ms)}, 0);
    QEventLoop loop;
    WebhookExchange::Answer answer;
    bool over = false;
    // The loop is the parent, so the exchange is destroyed with it when this function returns.
    auto *exchange = new WebhookExchange(setup.url, setup.authority, body, bounds.answer_limit, bounds.timeout, &loop);
    QObject::connect(exchange, &WebhookExchange::finished, &loop, [&](const WebhookExchange::Answer &got) {
        answer = got;
        over = true;
        loop.quit();
    });
    // A quit before exec has no effect, so an exchange that has already finished must not enter
    // the loop: nothing would end it.
    if (!over)
        loop.exec();
    return answer;
}

// Whether the endpoint took the message; its line either way.
bool tried(std::FILE *out, const char *key, const NotifySetup &setup)
{
    const WebhookExchange::Answer answer = send_test(setup);
    const QString where = QLatin1String(key) + u" ("_s + setup.where() + u')';
    // Only 2xx counts as taken; a redirect such as 302 is reported as refused. Status 0 means that
    // no usable answer came, and why explains it.
    const bool taken = answer.status >= 200 && answer.status < 300;
    if (taken)
        say(out, u"ок: "_s + where + u": ответ "_s + QString::number(answer.status));
    else if (answer.status != 0)
        say(out, u"ОШИБКА: "_s + where + u": ответ "_s + QString::number(answer.status) +
                     u", тестовое сообщение не принято"_s);
    else
        say(out, u"ОШИБКА: "_s + where + u": нет ответа: "_s + answer.why);
    return taken;
}

} // namespace

int test_notifications(const StartupEnvironment &env, std::FILE *out)
{
    const SettingsCheck check = read_checked_settings(main_ini_path(env), PasswordBox(env.password_key_path));
    const NotifySetup setup = notify_setup(check.settings);
    // Settings problems are printed only when the settings could not be read; those of [notify]
    // follow in any case.
    if (check.unreadable)
        for (const QString &line : check.problems)
            say(out, u"ОШИБКА: "_s + line);
    for (const QString &line : setup.problems)
        say(out, u"ОШИБКА: "_s + line);
    for (const QString &line : setup.warnings)
        say(out, u"ПРЕДУПРЕЖДЕНИЕ: "_s + line);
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
        say(out, u"ОШИБКА: уведомления не настроены: url раздела [notify] файла main.ini пуст"_s);
    }
    const bool all_taken = sent > 0 && failed == 0;
    // With nothing sent, failed is still 0, so 1 is printed to keep the summary from reading as "0
    // not accepted". One refusal out of two addresses also prints 1.
    say(out,
        u"Проверка уведомлений: "_s + (all_taken ? u"все адреса приняли сообщение"_s
                                                 : u"не приняли адресов: "_s + QString::number(sent > 0 ? failed : 1)));
    std::fflush(out);
    return all_taken ? 0 : 1;
}

} // namespace qvt
