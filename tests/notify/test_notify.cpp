// Notifications against a local webhook sink over HTTP and HTTPS (an authority made here with
// openssl): the three bodies field by field, hostile names in each format (links among them),
// late messages stamped, a burst coalesced, a full queue counted, an endpoint that answers
// slowly, with 429 (and a Retry-After past any sense), with 500, a redirection or never, one
// whose answer never ends or trickles, the operator's events on their own webhook, and what
// still waits at a clean stop.
#include "notify/message_body.h"
#include "notify/notifier.h"
#include "notify/notify_sender.h"
#include "notify/station_notify.h"
#include "tests/support/station_probe.h"
#include "tests/support/test_common.h"
#include "tests/support/test_db.h"
#include "tests/support/webhook_sink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <future>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

using Format = NotifySetup::Format;
using Kind = Notice::Kind;

QJsonObject json_object(const QByteArray &body) { return QJsonDocument::fromJson(body).object(); }

NotifySetup setup_for(const QUrl &url, Format format, const QList<QSslCertificate> &authority = {})
{
    NotifySetup setup;
    setup.enabled = true;
    setup.url = url;
    setup.format = format;
    setup.server = u"Курская дуга"_s;
    setup.authority = authority;
    return setup;
}

Notifier::Options quick()
{
    Notifier::Options options;
    options.coalesce = std::chrono::milliseconds(200);
    options.first_retry = std::chrono::milliseconds(100);
    options.last_retry = std::chrono::milliseconds(400);
    options.timeout = std::chrono::milliseconds(2500); // room for a loaded machine's TLS handshake
    options.attempts = 3;
    return options;
}

Notice join(const QByteArray &name) { return {Kind::Join, name, 1'765'792'800'000, 2, "Spitfire"}; }

// A message sent at the moment of the notices above: none of them is late.
MessageBody::Sending on_time() { return {u"Курская дуга"_s, 1'765'792'805'000}; }

// Byte values from..to, as a name the feed could send (names are cut at 100 bytes).
QByteArray byte_values(int from, int to)
{
    QByteArray all;
    for (int b = from; b <= to; ++b)
        all += char(b);
    return all;
}

bool run_openssl(const QString &folder, const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start("openssl", arguments);
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

} // namespace

class TestNotify : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QList<QSslCertificate> authority;
    QSslCertificate certificate;
    QSslKey key;
    QStringList log;

    // A notifier whose log lines land in `log`.
    std::unique_ptr<Notifier> notifier(const NotifySetup &setup, std::shared_ptr<Metrics> metrics,
                                       Notifier::Options options = quick())
    {
        auto made = std::make_unique<Notifier>(setup, std::move(metrics), options);
        connect(made.get(), &Notifier::logged, this, [this](const QString &line) { log << line; });
        return made;
    }

private slots:
    void initTestCase();
    void init() { log.clear(); }

    void bodies_field_by_field_data();
    void bodies_field_by_field();
    void hostile_names_data();
    void hostile_names();
    void late_lines_carry_their_time_data();
    void late_lines_carry_their_time();
    void a_long_batch_is_cut_and_counted();
    void a_burst_leaves_as_few_messages();
    void a_full_queue_is_counted_in_one_message();
    void endpoint_troubles_data();
    void endpoint_troubles();
    void hostile_answers_are_cut_data();
    void hostile_answers_are_cut();
    void retry_after_is_honoured();
    void retry_after_is_read_without_overflow_data();
    void retry_after_is_read_without_overflow();
    void a_clean_stop_sends_what_waits_data();
    void a_clean_stop_sends_what_waits();
    void https_data();
    void https();
    void settings_data();
    void settings();
    void the_server_is_named_data();
    void the_server_is_named();
    void a_station_tells_what_happens();
};

void TestNotify::initTestCase()
{
    QVERIFY(dir.isValid());
    const QString f = dir.path();
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    QVERIFY(run_openssl(
        f, QStringList{"req", "-x509"} + ec +
               QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=qvt test authority"}));
    QVERIFY(run_openssl(f, QStringList{"req"} + ec +
                               QStringList{"-keyout", "sink.key", "-out", "sink.csr", "-subj", "/CN=localhost"}));
    QFile ext(dir.filePath("ext.cnf"));
    QVERIFY(ext.open(QIODevice::WriteOnly));
    ext.write("subjectAltName=DNS:localhost\n");
    ext.close();
    QVERIFY(run_openssl(f, {"x509", "-req", "-in", "sink.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                            "-out", "sink.pem", "-days", "2", "-extfile", "ext.cnf"}));
    authority = QSslCertificate::fromPath(dir.filePath("ca.pem"));
    QCOMPARE(authority.size(), 1);
    certificate = QSslCertificate::fromPath(dir.filePath("sink.pem")).value(0);
    QFile key_file(dir.filePath("sink.key"));
    QVERIFY(key_file.open(QIODevice::ReadOnly));
    key = QSslKey(&key_file, QSsl::Ec);
    QVERIFY(!certificate.isNull() && !key.isNull());
}

void TestNotify::bodies_field_by_field_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text_field");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("discord") << int(Format::Discord) << "content"
                             << QStringList{"allowed_mentions", "content", "flags"};
    QTest::newRow("slack") << int(Format::Slack) << "text"
                           << QStringList{"mrkdwn", "text", "unfurl_links", "unfurl_media"};
    QTest::newRow("json") << int(Format::Json) << "text"
                          << QStringList{"dropped", "events", "server", "source", "text"};
}

void TestNotify::bodies_field_by_field()
{
    QFETCH(int, format);
    QFETCH(QString, text_field);
    QFETCH(QStringList, fields);
    const QList<Notice> notices = {{Kind::ServerUp, {}, 1'765'792'800'000},
                                   {Kind::Mission, "Kursk", 1'765'792'801'000},
                                   join(to_cp1251(u"Иван"_s)),
                                   {Kind::Leave, "Hans", 1'765'792'802'500},
                                   {Kind::DatabaseDown, {}, 1'765'792'803'000}};
    WebhookSink sink(WebhookSink::Mode::Normal);
    auto metrics = std::make_shared<Metrics>();
    Notifier::Options options = quick();
    options.late_after = std::chrono::hours(24 * 365 * 100); // these fixed moments are not late here
    auto sender = notifier(setup_for(sink.url(), Format(format)), metrics, options);
    for (const Notice &notice : notices)
        sender->post(notice);
    QTRY_COMPARE(sink.received().size(), 1);
    const WebhookSink::Received &got = sink.received().front();
    QCOMPARE(got.method, QByteArray("POST"));
    QCOMPARE(got.path, "/api/webhooks/42/" + WebhookSink::secret());
    QCOMPARE(got.headers.value("content-type"), QByteArray("application/json"));
    const QJsonObject body = json_object(got.body);
    QCOMPARE(body.keys(), fields);
    // Names in Discord's and Slack's text carry word joiners (U+2060) after dots; none here.
    QCOMPARE(body[text_field].toString(),
             u"Курская дуга\nСервер игры подключен\nМиссия: Kursk\nПилот вошел: Иван (синие, Spitfire)\n"
             "Пилот вышел: Hans\nБаза данных недоступна: события ждут ее возвращения"_s);
    QTRY_COMPARE(metrics->notifications_sent(), 1u);
    switch (Format(format)) {
    case Format::Discord:
        QCOMPARE(body["allowed_mentions"].toObject(), QJsonObject({{"parse", QJsonArray()}}));
        QCOMPARE(body["flags"].toInt(), 4); // no embeds
        break;
    case Format::Slack:
        QCOMPARE(body["mrkdwn"], QJsonValue(false));
        QCOMPARE(body["unfurl_links"], QJsonValue(false));
        QCOMPARE(body["unfurl_media"], QJsonValue(false));
        break;
    case Format::Json: {
        QCOMPARE(body["source"].toString(), "qvt");
        QCOMPARE(body["server"].toString(), u"Курская дуга"_s);
        QCOMPARE(body["dropped"].toInteger(), 0);
        QStringList events;
        for (const QJsonValue &e : body["events"].toArray())
            events << e["event"].toString() + '|' + e["at"].toString() + '|' + e["name"].toString("-") + '|' +
                          e["side"].toString("-") + '|' + e["aircraft"].toString("-");
        QCOMPARE(
            events,
            QStringList({"server_up|2025-12-15T10:00:00.000Z|-|-|-", "mission|2025-12-15T10:00:01.000Z|Kursk|-|-",
                         u"join|2025-12-15T10:00:00.000Z|Иван|blue|Spitfire"_s,
                         "leave|2025-12-15T10:00:02.500Z|Hans|-|-", "database_down|2025-12-15T10:00:03.000Z|-|-|-"}));
        break;
    }
    }
}

void TestNotify::hostile_names_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("mention everyone") << QByteArray("@everyone");
    QTest::newRow("user mention and link") << QByteArray("<@1234> [x](http://a.b/) <!channel>");
    QTest::newRow("markdown") << QByteArray("**bold** _it_ ~~s~~ `c` ||spoiler|| > quote # head - list \\");
    QTest::newRow("entities and quotes") << QByteArray("&amp; \"q\" 'a' &lt;");
    QTest::newRow("a web address") << QByteArray("https://evil.example/a");
    QTest::newRow("a bare domain and an invitation") << QByteArray("www.evil.example discord.gg/abc");
    QTest::newRow("bytes 0 to 99") << byte_values(0, 99);
    QTest::newRow("bytes 100 to 199") << byte_values(100, 199);
    QTest::newRow("bytes 200 to 255") << byte_values(200, 255);
}

void TestNotify::hostile_names()
{
    QFETCH(QByteArray, name);
    // The name alone: what follows the line's prefix, before the side and aircraft.
    const auto name_in = [](const QString &text, const QString &suffix) {
        const QString last = text.split('\n').last();
        const QString prefix = u"Пилот вошел: "_s;
        return last.startsWith(prefix) && last.endsWith(suffix) ? last.mid(prefix.size()).chopped(suffix.size())
                                                                : QString("<line not found>");
    };
    // A chat finds a link in "scheme:" or "name.name": after ':' and '.' comes a word joiner.
    const auto no_link = [](const QString &text) {
        for (qsizetype i = 0; i < text.size(); ++i)
            if ((text[i] == ':' || text[i] == '.') && (i + 1 == text.size() || text[i + 1] != QChar(0x2060)))
                return false;
        return true;
    };
    // Discord: after a backslash a character is literal; nothing else is markup or control.
    const QJsonObject discord = json_object(MessageBody::make(Format::Discord, on_time(), {join(name)}, 0));
    QCOMPARE(discord["allowed_mentions"].toObject(), QJsonObject({{"parse", QJsonArray()}}));
    QCOMPARE(discord["flags"].toInt(), 4);
    const QString content = name_in(discord["content"].toString(), u" (синие, Spitfire)"_s);
    const QString markup = QStringLiteral("\\*_~`|><#-[]()@");
    for (qsizetype i = 0; i < content.size(); ++i) {
        if (content[i] == '\\') {
            QVERIFY2(i + 1 < content.size() && markup.contains(content[i + 1]), qPrintable(content.mid(i, 8)));
            ++i;
            continue;
        }
        QVERIFY2(!markup.contains(content[i]), qPrintable(content.mid(i, 8)));
        QVERIFY2(content[i] >= ' ' && content[i] != QChar(0x7f), qPrintable(content.mid(i, 8)));
    }
    QVERIFY2(no_link(content), qPrintable(content));
    // Slack: no angle bracket survives, and every ampersand begins an entity of ours.
    const QJsonObject slack_body = json_object(MessageBody::make(Format::Slack, on_time(), {join(name)}, 0));
    QCOMPARE(slack_body["unfurl_links"], QJsonValue(false));
    const QString slack = name_in(slack_body["text"].toString(), u" (синие, Spitfire)"_s);
    QVERIFY(!slack.contains('<') && !slack.contains('>'));
    static const QRegularExpression bare_ampersand("&(?!amp;|lt;|gt;)");
    QVERIFY(!slack.contains(bare_ampersand));
    for (const QChar c : slack)
        QVERIFY(c >= ' ' && c != QChar(0x7f));
    QVERIFY2(no_link(slack), qPrintable(slack));
    // JSON: the name whole, as Unicode, JSON's own escaping doing the rest.
    const QJsonObject json = json_object(MessageBody::make(Format::Json, on_time(), {join(name)}, 0));
    QCOMPARE(json["events"][0]["name"].toString(), from_cp1251(name));
}

void TestNotify::late_lines_carry_their_time_data()
{
    QTest::addColumn<qint64>("sent_after_ms");
    QTest::addColumn<QStringList>("lines");
    // 10:00:00 UTC is 13:00:00 in the event log's zone.
    QTest::newRow("on time: no times") << qint64(5000)
                                       << QStringList{u"Курская дуга"_s, u"Пилот вошел: Иван (синие, Spitfire)"_s,
                                                      u"Сервер игры отключен"_s};
    QTest::newRow("50 s late: the older line has its time")
        << qint64(50'000)
        << QStringList{u"Курская дуга"_s, u"13:00:00 Пилот вошел: Иван (синие, Spitfire)"_s, u"Сервер игры отключен"_s};
    QTest::newRow("100 s late: every line has its time")
        << qint64(100'000)
        << QStringList{u"Курская дуга"_s, u"13:00:00 Пилот вошел: Иван (синие, Spitfire)"_s,
                       u"13:00:25 Сервер игры отключен"_s};
}

void TestNotify::late_lines_carry_their_time()
{
    QFETCH(qint64, sent_after_ms);
    QFETCH(QStringList, lines);
    const std::int64_t at = 1'765'792'800'000;
    const QList<Notice> notices{join(to_cp1251(u"Иван"_s)), {Kind::ServerDown, {}, at + 25'000}};
    const MessageBody::Sending sending{u"Курская дуга"_s, at + sent_after_ms, 30'000};
    const QString content = json_object(MessageBody::make(Format::Discord, sending, notices, 0))["content"].toString();
    QCOMPARE(content.split('\n'), lines);
}

void TestNotify::a_long_batch_is_cut_and_counted()
{
    QList<Notice> notices;
    for (int i = 0; i < 100; ++i)
        notices << join(QByteArray(200, 'A' + char(i % 26)));
    const QString content =
        json_object(MessageBody::make(Format::Discord, on_time(), notices, 7))["content"].toString();
    QVERIFY(content.size() <= MessageBody::max_chars + 200);
    const QStringList lines = content.split('\n');
    QVERIFY(lines.size() <= MessageBody::max_lines + 3);
    QCOMPARE(lines[0], u"Курская дуга"_s);
    QVERIFY(lines[1].contains(QString(100, 'A') + u"…"_s));
    QCOMPARE(lines.value(lines.size() - 2), u"…и еще событий: "_s + QString::number(100 - (lines.size() - 3)));
    QCOMPARE(lines.last(), u"Очередь уведомлений была заполнена, не отправлено событий: 7"_s);
}

void TestNotify::a_burst_leaves_as_few_messages()
{
    WebhookSink sink(WebhookSink::Mode::Normal);
    auto metrics = std::make_shared<Metrics>();
    auto sender = notifier(setup_for(sink.url(), Format::Json), metrics, Notifier::Options{});
    for (int i = 0; i < 100; ++i)
        sender->post(join("Pilot" + QByteArray::number(i)));
    QStringList names;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 names.clear();
                                 for (const auto &got : sink.received())
                                     for (const QJsonValue &e : json_object(got.body)["events"].toArray())
                                         names << e["name"].toString();
                                 return names.size() == 100;
                             }()),
                             20000);
    QVERIFY2(sink.received().size() <= 2, qPrintable(QString::number(sink.received().size())));
    QCOMPARE(names.first(), "Pilot0");
    QCOMPARE(names.last(), "Pilot99");
}

void TestNotify::a_full_queue_is_counted_in_one_message()
{
    WebhookSink sink(WebhookSink::Mode::Normal);
    auto metrics = std::make_shared<Metrics>();
    Notifier::Options options = quick();
    options.queue_limit = 10;
    auto sender = notifier(setup_for(sink.url(), Format::Json), metrics, options);
    for (int i = 0; i < 15; ++i)
        sender->post(join("P" + QByteArray::number(i)));
    QTRY_COMPARE(sink.received().size(), 1);
    const QJsonObject body = json_object(sink.received().front().body);
    QCOMPARE(body["events"].toArray().size(), 10);
    QCOMPARE(body["dropped"].toInteger(), 5);
    QVERIFY(body["text"].toString().endsWith(u"не отправлено событий: 5"_s));
    QCOMPARE(metrics->notifications_dropped(), 5u);
}

void TestNotify::endpoint_troubles_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("requests"); // what the sink receives for the first message
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QString>("logged"); // the log line's reason, after the host
    QTest::addColumn<QByteArray>("retry_after");
    QTest::newRow("slow: answered within the time-out")
        << int(WebhookSink::Mode::Slow) << 1 << true << "" << QByteArray("0");
    QTest::newRow("429: tried again until accepted")
        << int(WebhookSink::Mode::TooMany) << 3 << true << "" << QByteArray("0");
    // 1e17 s would overflow a signed 64-bit count of milliseconds (UBSan says so); capped, it
    // is the longest wait allowed, a few hundred ms here.
    QTest::newRow("429 with Retry-After 99999999999999999: the wait capped")
        << int(WebhookSink::Mode::TooMany) << 3 << true << "" << QByteArray("99999999999999999");
    QTest::newRow("429 with Retry-After longer than any integer: the wait capped")
        << int(WebhookSink::Mode::TooMany) << 3 << true << "" << QByteArray(40, '9');
    QTest::newRow("500 every time: given up after the last try")
        << int(WebhookSink::Mode::Broken) << 3 << false << u"ответ HTTP 500, попыток: 3"_s << QByteArray("0");
    QTest::newRow("never answers: each try times out")
        << int(WebhookSink::Mode::Silent) << 3 << false << u"попыток: 3"_s << QByteArray("0");
    QTest::newRow("status line trickled: each try cut at the deadline")
        << int(WebhookSink::Mode::TrickleHead) << 3 << false << u"нет полного ответа за 2.5 с, попыток: 3"_s
        << QByteArray("0");
    QTest::newRow("a header without end: cut at 64 KiB, given up at once")
        << int(WebhookSink::Mode::EndlessHead) << 1 << false << u"ответ длиннее 64 КиБ без конца заголовка"_s
        << QByteArray("0");
    QTest::newRow("redirection: not followed, given up at once")
        << int(WebhookSink::Mode::Redirect) << 1 << false << u"ответ HTTP 307"_s << QByteArray("0");
}

void TestNotify::endpoint_troubles()
{
    QFETCH(int, mode);
    QFETCH(int, requests);
    QFETCH(bool, delivered);
    QFETCH(QString, logged);
    QFETCH(QByteArray, retry_after);
    WebhookSink sink{WebhookSink::Mode(mode)};
    sink.set_delay_ms(300);
    sink.set_retry_after(retry_after);
    if (mode == int(WebhookSink::Mode::TooMany))
        sink.set_normal_after(2);
    auto metrics = std::make_shared<Metrics>();
    Notifier::Options options = quick();
    options.longest_retry_after = std::chrono::milliseconds(300);
    auto sender = notifier(setup_for(sink.url(), Format::Discord), metrics, options);
    sender->post(join("First"));
    QTRY_VERIFY_WITH_TIMEOUT(metrics->notifications_sent() + metrics->notifications_failed() == 1, 20000);
    QCOMPARE(sink.received().size(), requests);
    for (const auto &got : sink.received())
        QCOMPARE(got.body, sink.received().front().body);
    QCOMPARE(metrics->notifications_sent(), delivered ? 1u : 0u);
    if (delivered) {
        QCOMPARE(log, QStringList());
    } else {
        QTRY_COMPARE(log.size(), 1); // the line crosses back through the event loop
        const QString line = log.front();
        QVERIFY2(line.startsWith(u"Уведомление не отправлено на 127.0.0.1:"_s + QString::number(sink.port()) + ": "),
                 qPrintable(line));
        QVERIFY2(line.endsWith(logged), qPrintable(line));
        QVERIFY2(!line.contains(QString::fromLatin1(WebhookSink::secret())) && !line.contains("/api/"),
                 qPrintable(line));
    }
    // What comes after a failure or a slow answer goes out as a message of its own.
    sink.set_mode(WebhookSink::Mode::Normal);
    const qsizetype before = sink.received().size();
    sender->post(join("Second"));
    QTRY_COMPARE_WITH_TIMEOUT(sink.received().size(), before + 1, 20000);
    QVERIFY(json_object(sink.received().last().body)["content"].toString().contains("Second"));
}

void TestNotify::hostile_answers_are_cut_data()
{
    QTest::addColumn<int>("mode");
    // 200 and then a body as fast as it is read: a client that takes bodies in takes gigabytes
    // over loopback before anything can stop it. The status is all that is read.
    QTest::newRow("a body without end: closed after the status") << int(WebhookSink::Mode::Endless);
    // A byte every 100 ms never lets an inactivity timer expire.
    QTest::newRow("a body trickled: closed after the status") << int(WebhookSink::Mode::Trickle);
}

void TestNotify::hostile_answers_are_cut()
{
    QFETCH(int, mode);
    WebhookSink sink{WebhookSink::Mode(mode)};
    auto metrics = std::make_shared<Metrics>();
    auto sender = notifier(setup_for(sink.url(), Format::Discord), metrics);
    sender->post(join("First"));
    // The status said 200: the message was taken, and is not sent again.
    QTRY_COMPARE_WITH_TIMEOUT(metrics->notifications_sent(), 1u, 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(sink.closed() == 1, qPrintable(QString::number(sink.streamed())), 20000);
    QCOMPARE(sink.received().size(), 1);
    // What the sink got out before the cut: the cap and what the sockets' buffers held.
    QVERIFY2(sink.streamed() < 32 * 1024 * 1024, qPrintable(QString::number(sink.streamed())));
    QCOMPARE(log, QStringList());
    sink.set_mode(WebhookSink::Mode::Normal);
    sender->post(join("Second"));
    QTRY_COMPARE_WITH_TIMEOUT(sink.received().size(), 2, 20000);
    QTRY_COMPARE(metrics->notifications_sent(), 2u);
}

void TestNotify::a_clean_stop_sends_what_waits_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("posted");
    QTest::addColumn<int>("unsent");
    QTest::newRow("endpoint answers: sent at once, none counted") << int(WebhookSink::Mode::Normal) << 3 << 0;
    QTest::newRow("endpoint silent: all counted at the bound") << int(WebhookSink::Mode::Silent) << 3 << 3;
    QTest::newRow("endpoint refuses: counted, not tried again") << int(WebhookSink::Mode::Broken) << 2 << 2;
    QTest::newRow("nothing waits") << int(WebhookSink::Mode::Normal) << 0 << 0;
}

void TestNotify::a_clean_stop_sends_what_waits()
{
    QFETCH(int, mode);
    QFETCH(int, posted);
    QFETCH(int, unsent);
    WebhookSink sink{WebhookSink::Mode(mode)};
    auto metrics = std::make_shared<Metrics>();
    Notifier::Options options = quick();
    options.coalesce = std::chrono::minutes(10); // only the stop sends anything
    auto sender = notifier(setup_for(sink.url(), Format::Json), metrics, options);
    for (int i = 0; i < posted; ++i)
        sender->post(join("P" + QByteArray::number(i)));
    // The sink answers on this thread: the stop's wait runs on another one meanwhile.
    auto stopped = std::async(std::launch::async, [&] { return sender->finish(StationNotify::stop_bound); });
    QTRY_VERIFY_WITH_TIMEOUT(stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 20000);
    QCOMPARE(stopped.get(), std::uint64_t(unsent));
    if (posted > 0)
        QTRY_COMPARE(sink.received().size(), 1);
    if (mode == int(WebhookSink::Mode::Normal))
        QCOMPARE(metrics->notifications_sent(), posted > 0 ? 1u : 0u);
    // A notice after the stop goes nowhere.
    sender->post(join("Late"));
    QCOMPARE(sender->finish(StationNotify::stop_bound), std::uint64_t(0));
    QCOMPARE(sink.received().size(), posted > 0 ? 1 : 0);
    QCOMPARE(log, QStringList());
}

// The endpoint's number of seconds is capped before it is multiplied: however many digits it
// sends, the wait is at most the longest allowed, never a wrapped or negative one.
void TestNotify::retry_after_is_read_without_overflow_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<qint64>("wait_ms"); // -1: no wait read
    QTest::newRow("none") << QByteArray() << qint64(-1);
    QTest::newRow("0 s") << QByteArray("0") << qint64(0);
    QTest::newRow("2 s") << QByteArray("2") << qint64(2000);
    QTest::newRow("just past the longest") << QByteArray("61") << qint64(60000);
    QTest::newRow("1e17 s: would overflow as milliseconds") << QByteArray("99999999999999999") << qint64(60000);
    QTest::newRow("2^63 ms and a second: would wrap negative") << QByteArray("9223372036854776") << qint64(60000);
    QTest::newRow("40 digits: would overflow as seconds") << QByteArray(40, '9') << qint64(60000);
    QTest::newRow("a sign is no number") << QByteArray("-5") << qint64(-1);
    QTest::newRow("an HTTP date in the past") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << qint64(0);
    QTest::newRow("an HTTP date far ahead") << QByteArray("Fri, 31 Dec 9999 23:59:59 GMT") << qint64(60000);
    QTest::newRow("a date with a numeric zone, far ahead")
        << QByteArray("Fri, 31 Dec 9999 23:59:59 +0300") << qint64(60000);
    QTest::newRow("a date that does not read") << QByteArray("tomorrow") << qint64(-1);
}

void TestNotify::retry_after_is_read_without_overflow()
{
    QFETCH(QByteArray, header);
    QFETCH(qint64, wait_ms);
    const auto wait = retry_after_wait(header, std::chrono::milliseconds(60000));
    QCOMPARE(wait ? qint64(wait->count()) : -1, wait_ms);
}

void TestNotify::retry_after_is_honoured()
{
    // Our own back-off is short here; the endpoint asks for two seconds and gets them. The
    // message is made again for the second try, which is late: its line now has its time.
    WebhookSink sink(WebhookSink::Mode::TooMany);
    sink.set_retry_after("2");
    sink.set_normal_after(1);
    auto metrics = std::make_shared<Metrics>();
    Notifier::Options options = quick();
    options.late_after = std::chrono::milliseconds(1500);
    auto sender = notifier(setup_for(sink.url(), Format::Slack), metrics, options);
    sender->post({Kind::Leave, "Patient", QDateTime::currentMSecsSinceEpoch()});
    QTRY_COMPARE_WITH_TIMEOUT(metrics->notifications_sent(), 1u, 20000);
    QCOMPARE(sink.received().size(), 2);
    QVERIFY2(sink.received()[1].at_ms - sink.received()[0].at_ms >= 1900,
             qPrintable(QString::number(sink.received()[1].at_ms - sink.received()[0].at_ms)));
    static const QRegularExpression stamped("^\\d\\d:\\d\\d:\\d\\d ");
    const QString first = json_object(sink.received()[0].body)["text"].toString().split('\n').last();
    const QString second = json_object(sink.received()[1].body)["text"].toString().split('\n').last();
    QVERIFY2(!first.contains(stamped) && second.contains(stamped), qPrintable(first + " / " + second));
}

void TestNotify::https_data()
{
    QTest::addColumn<bool>("with_authority");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("our authority, its name") << true << "localhost" << true;
    QTest::newRow("authority unknown") << false << "localhost" << false;
    QTest::newRow("our authority, another name") << true << "127.0.0.1" << false;
}

void TestNotify::https()
{
    QFETCH(bool, with_authority);
    QFETCH(QString, host);
    QFETCH(bool, delivered);
    WebhookSink sink(WebhookSink::Mode::Normal, certificate, key);
    auto metrics = std::make_shared<Metrics>();
    auto sender = notifier(
        setup_for(sink.url(host), Format::Discord, with_authority ? authority : QList<QSslCertificate>{}), metrics);
    sender->post(join("Secure"));
    QTRY_VERIFY_WITH_TIMEOUT(metrics->notifications_sent() + metrics->notifications_failed() == 1, 20000);
    QCOMPARE(metrics->notifications_sent(), delivered ? 1u : 0u);
    QCOMPARE(sink.received().size(), delivered ? 1 : 0);
    if (!delivered) {
        QTRY_COMPARE(log.size(), 1); // the line crosses back through the event loop
        const QString line = log.front();
        QVERIFY2(line.contains(host + ':' + QString::number(sink.port())), qPrintable(line));
        QVERIFY2(!line.contains(QString::fromLatin1(WebhookSink::secret())), qPrintable(line));
    }
}

void TestNotify::settings_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("admin_url");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("events");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("admin"); // the operator's events go to a webhook of their own
    QTest::addColumn<unsigned>("wanted");
    QTest::addColumn<int>("problems");
    const unsigned defaults = NotifySetup::Server | NotifySetup::Mission | NotifySetup::Database;
    const QByteArray hook = "https://chat.example/hook/s3cret";
    QTest::newRow("no url: off, quietly") << QByteArray() << QByteArray() << QByteArray("discord")
                                          << QByteArray("server") << false << false << defaults << 0;
    QTest::newRow("defaults") << hook << QByteArray() << QByteArray("discord") << QByteArray("server,mission,database")
                              << true << false << defaults << 0;
    QTest::newRow("every event, spaces and case; http warned")
        << QByteArray("http://10.0.0.1:8080/x") << QByteArray() << QByteArray(" Slack ")
        << QByteArray("server, MISSION,join ,leave,database") << true << false
        << (defaults | NotifySetup::Join | NotifySetup::Leave) << 1;
    QTest::newRow("unknown event and format: said, rest kept")
        << hook << QByteArray() << QByteArray("teams") << QByteArray("join,crash") << true << false
        << unsigned(NotifySetup::Join) << 2;
    QTest::newRow("not a web address: off") << QByteArray("file:///etc/s3cret") << QByteArray() << QByteArray("json")
                                            << QByteArray("join") << false << false << defaults << 1;
    QTest::newRow("no scheme: off") << QByteArray("chat.example/hook/s3cret") << QByteArray() << QByteArray("json")
                                    << QByteArray("join") << false << false << defaults << 1;
    QTest::newRow("user and password in it: off")
        << QByteArray("https://me:s3cret@chat.example/hook") << QByteArray() << QByteArray("json") << QByteArray("join")
        << false << false << defaults << 1;
    QTest::newRow("an admin webhook") << hook << QByteArray("https://ops.example/hook/s3cret") << QByteArray("json")
                                      << QByteArray("join,server") << true << true
                                      << unsigned(NotifySetup::Join | NotifySetup::Server) << 0;
    QTest::newRow("an admin webhook over http: warned")
        << hook << QByteArray("http://ops.example/hook/s3cret") << QByteArray("json") << QByteArray("server") << true
        << true << unsigned(NotifySetup::Server) << 1;
    QTest::newRow("an admin webhook that is none: said, all to url")
        << hook << QByteArray("htp:/127.0.0.1:43050 s3cret") << QByteArray("json") << QByteArray("server") << true
        << false << unsigned(NotifySetup::Server) << 1;
}

void TestNotify::settings()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, admin_url);
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, events);
    QFETCH(bool, enabled);
    QFETCH(bool, admin);
    QFETCH(unsigned, wanted);
    QFETCH(int, problems);
    Settings settings;
    settings.notify_url = url;
    settings.notify_admin_url = admin_url;
    settings.notify_format = format;
    settings.notify_events = events;
    const NotifySetup setup = notify_setup(settings);
    QCOMPARE(setup.enabled, enabled);
    if (enabled) {
        QCOMPARE(setup.events, wanted);
        QCOMPARE(!setup.admin_url.isEmpty(), admin);
        QCOMPARE(setup.for_admin().url, setup.admin_url);
    }
    QCOMPARE(setup.problems.size() + setup.warnings.size(), problems);
    for (const QString &line : setup.problems + setup.warnings)
        QVERIFY2(!line.contains("s3cret"), qPrintable(line));
}

void TestNotify::the_server_is_named_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QString>("server");
    QTest::newRow("[notify] name first") << to_cp1251(u"Курск"_s) << to_cp1251(u"Курская дуга"_s) << u"Курск"_s;
    QTest::newRow("else [web] title") << QByteArray("  ") << to_cp1251(u"Курская дуга"_s) << u"Курская дуга"_s;
    QTest::newRow("else this machine") << QByteArray() << QByteArray() << default_server_name();
}

void TestNotify::the_server_is_named()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, title);
    QFETCH(QString, server);
    Settings settings;
    settings.notify_url = "https://chat.example/hook";
    settings.notify_name = name;
    settings.web_title = title;
    QCOMPARE(notify_setup(settings).server, server);
}

void TestNotify::a_station_tells_what_happens()
{
    PrivateServer server;
    QVERIFY2(server.ok(), qPrintable(server.error()));
    WebhookSink sink(WebhookSink::Mode::Normal);
    WebhookSink admin_sink(WebhookSink::Mode::Normal);
    StartupEnvironment env;
    env.settings_folder = dir.path();
    env.password_key_path = dir.filePath("key");
    env.database = server.settings();
    env.log_file = dir.filePath("QVT_last.log");
    env.shutdown_bound = std::chrono::seconds(3);
    Settings settings;
    settings.host = env.database.host;
    settings.user = env.database.user;
    settings.port = QByteArray::number(free_port());
    settings.notify_url = sink.url().toEncoded();
    settings.notify_admin_url = admin_sink.url().toEncoded();
    settings.notify_format = "json";
    settings.notify_events = "server,mission,join,leave,database";
    settings.web_title = to_cp1251(u"Курская дуга"_s);
    Station station(env);
    station.start(settings);
    StationNotify notify(station, quick());
    QVERIFY(notify.is_running());
    station.feed().skyvex_connected("game.example");
    station.feed().skyvex_read("C:\\Net\\dogfight\\Kursk.mis ]");
    station.feed().skyvex_read("Sokol 1 Yak-3 1");
    station.feed().skyvex_read("Sokol 0 Yak-3 0");
    QVERIFY(StationProbe(station).wait_for_database());
    server.stop();
    station.feed().skyvex_read("Orel 2 Il-2 1");
    const auto events_of = [](const WebhookSink &from) {
        QStringList events;
        for (const auto &got : from.received()) {
            const QJsonObject body = json_object(got.body);
            for (const QJsonValue &e : body["events"].toArray())
                events << body["server"].toString() + ' ' + e["event"].toString() + ' ' + e["name"].toString() + ' ' +
                              e["side"].toString() + ' ' + e["aircraft"].toString();
        }
        // Pilots are told as the feed decodes them, the server and the mission once the mirror
        // reports them: the order between the two roads is not fixed.
        events.sort();
        return events;
    };
    QTRY_VERIFY_WITH_TIMEOUT(events_of(sink).size() >= 4 && events_of(admin_sink).size() >= 2, 20000);
    QCOMPARE(events_of(sink),
             QStringList({u"Курская дуга join Orel blue Il-2"_s, u"Курская дуга join Sokol red Yak-3"_s,
                          u"Курская дуга leave Sokol  "_s, u"Курская дуга mission Kursk.mis  "_s}));
    QCOMPARE(events_of(admin_sink), QStringList({u"Курская дуга database_down   "_s, u"Курская дуга server_up   "_s}));

    // A clean stop with the players' webhook gone silent: the last join is counted, not lost.
    sink.set_mode(WebhookSink::Mode::Silent);
    station.feed().skyvex_read("Berkut 1 La-5 1");
    notify.finish();
    station.shutdown(false);
    const QString where = "127.0.0.1:" + QString::number(sink.port());
    const QString admin_where = "127.0.0.1:" + QString::number(admin_sink.port());
    QStringList lines;
    for (qsizetype i = 0; i < station.event_log.size(); ++i) {
        lines << station.event_log.line(i);
        QVERIFY2(!lines.last().contains(QLatin1String(WebhookSink::secret())), qPrintable(lines.last()));
    }
    const auto logged = [&](const QString &end) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.endsWith(end); });
    };
    QVERIFY(logged(u"Уведомления отправляются на "_s + where + u", события server и database на "_s + admin_where));
    QVERIFY(logged(u"адрес http:// без шифрования: ключ вебхука в адресе передается открыто (отправка идет, "
                   "лучше https://)"_s));
    QVERIFY(logged(u"Остановка: не отправлено уведомлений: 1"_s));
}

QTEST_GUILESS_MAIN(TestNotify)
#include "test_notify.moc"
