// The monitoring examples that ship with the package: the alerting rules and every query of the
// Grafana dashboard as Prometheus' own checker reads them, and every metric and label they name
// as the program's /metrics exposes it (a query on a name it never had stays empty, silently).
#include "metrics/prometheus_text.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvt;

namespace {

const QString rules_path = QStringLiteral(SKYVEX_SOURCE_DIR "/monitoring/qvt.rules.yml");
const QString dashboard_path = QStringLiteral(SKYVEX_SOURCE_DIR "/monitoring/qvt-dashboard.json");

QByteArray file_text(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// promtool check rules on a file: empty when it finds the file good, else what it said.
QString promtool_rules_complaints(const QString &path)
{
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start("promtool", {"check", "rules", path});
    if (!promtool.waitForStarted())
        return "promtool cannot be run (Debian's prometheus package): " + promtool.errorString();
    if (!promtool.waitForFinished(20000))
        return "promtool did not finish";
    const QString said = QString::fromUtf8(promtool.readAll()).trimmed();
    return promtool.exitCode() == 0 ? QString() : said;
}

// Each family /metrics exposes and the labels its samples carry, with the two Prometheus adds
// to every series it scrapes; and `up`, the series Prometheus itself makes for each target.
QMap<QString, QSet<QString>> exposed_labels()
{
    const QSet<QString> added = {"job", "instance"};
    QMap<QString, QSet<QString>> families = {{"up", added}};
    const Metrics metrics;
    static const QRegularExpression label(R"(([a-zA-Z_][a-zA-Z0-9_]*)=")");
    for (const QByteArray &line : prometheus_text(metrics, ProcessFigures::read_now(), "test").split('\n')) {
        if (line.startsWith("# TYPE "))
            families.insert(QString::fromUtf8(line.split(' ')[2]), added);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QString sample = QString::fromUtf8(line);
        const QString name = sample.left(sample.indexOf(QRegularExpression("[{ ]")));
        for (const QRegularExpressionMatch &m : label.globalMatch(sample.left(sample.lastIndexOf('}') + 1)))
            families[name].insert(m.captured(1));
    }
    return families;
}

// A metric a query reads, and the labels its matchers name.
struct Selector {
    QString metric;
    QStringList labels;
};

bool name_start(QChar c) { return (c.isLetter() && c.unicode() < 0x80) || c == '_' || c == ':'; }
bool name_char(QChar c) { return name_start(c) || (c.isDigit() && c.unicode() < 0x80); }

// From a quote to past its closing one.
qsizetype past_string(const QString &q, qsizetype i)
{
    const QChar quote = q[i];
    for (++i; i < q.size() && q[i] != quote; ++i)
        if (q[i] == '\\' && quote != '`')
            ++i;
    return i + 1;
}

// From an opening bracket to past the one that closes it.
qsizetype past_group(const QString &q, qsizetype i, QChar open, QChar close)
{
    int depth = 0;
    for (; i < q.size(); ++i) {
        if (q[i] == '"' || q[i] == '\'' || q[i] == '`')
            i = past_string(q, i) - 1;
        else if (q[i] == open)
            ++depth;
        else if (q[i] == close && --depth == 0)
            return i + 1;
    }
    return i;
}

QStringList matcher_labels(QString matchers)
{
    static const QRegularExpression string(R"("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|`[^`]*`)");
    static const QRegularExpression matcher(R"(([a-zA-Z_][a-zA-Z0-9_]*)\s*(?:=~|!~|!=|=))");
    matchers.replace(string, "\"\"");
    QStringList labels;
    for (const QRegularExpressionMatch &m : matcher.globalMatch(matchers))
        labels << m.captured(1);
    return labels;
}

// The selectors of a PromQL expression: every name that is not a function, an aggregation, a
// keyword or a label in a by/without/on/ignoring list, with its {matchers}.
std::vector<Selector> selectors_in(const QString &q)
{
    static const QStringList label_lists = {"by", "without", "on", "ignoring", "group_left", "group_right"};
    static const QStringList keywords = {"and",     "or",   "unless",   "bool",   "offset", "sum",   "min",
                                         "max",     "avg",  "group",    "stddev", "stdvar", "count", "count_values",
                                         "bottomk", "topk", "quantile", "inf",    "nan"};
    std::vector<Selector> found;
    for (qsizetype i = 0; i < q.size();) {
        const QChar c = q[i];
        if (c == '"' || c == '\'' || c == '`') {
            i = past_string(q, i);
            continue;
        }
        if (c == '[') { // a range or a subquery: durations only
            i = past_group(q, i, '[', ']');
            continue;
        }
        if (c.isDigit() || c == '.') { // a number or a duration
            while (i < q.size() && (q[i].isLetterOrNumber() || q[i] == '.'))
                ++i;
            continue;
        }
        if (!name_start(c)) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < q.size() && name_char(q[end]))
            ++end;
        const QString name = q.sliced(i, end - i);
        qsizetype next = end;
        while (next < q.size() && q[next].isSpace())
            ++next;
        i = end;
        if (label_lists.contains(name.toLower())) {
            if (next < q.size() && q[next] == '(')
                i = past_group(q, next, '(', ')');
            continue;
        }
        if (keywords.contains(name.toLower()) || (next < q.size() && q[next] == '('))
            continue; // a function's name is followed by its arguments
        Selector selector{name, {}};
        if (next < q.size() && q[next] == '{') {
            i = past_group(q, next, '{', '}');
            selector.labels = matcher_labels(q.sliced(next + 1, i - next - 2));
        }
        found.push_back(selector);
    }
    return found;
}

// The rules file's alerts and their expressions, each written on the line of its expr:.
QList<std::pair<QString, QString>> rule_expressions()
{
    QList<std::pair<QString, QString>> rules;
    QString alert;
    static const QRegularExpression key(R"(^\s*-?\s*(alert|expr):\s*(.*)$)");
    for (const QByteArray &line : file_text(rules_path).split('\n')) {
        const QRegularExpressionMatch m = key.match(QString::fromUtf8(line));
        if (!m.hasMatch())
            continue;
        if (m.captured(1) == "alert")
            alert = m.captured(2).trimmed();
        else
            rules.append({alert, m.captured(2).trimmed()});
    }
    return rules;
}

// Grafana's own variables stand for a range; the dashboard's for label values, matched as
// regular expressions.
QString as_promql(QString expr)
{
    static const QRegularExpression range(R"(\$__(rate_interval|interval|range)\b)");
    static const QRegularExpression variable(R"(\$\{?[a-zA-Z_][a-zA-Z0-9_]*\}?)");
    return expr.replace(range, "5m").replace(variable, ".*");
}

// Each query of the dashboard, named by its panel: a panel's targets, and the variables'
// label_values(<selector>, <label>) with the label as a matcher of the selector.
QList<std::pair<QString, QString>> dashboard_queries()
{
    QList<std::pair<QString, QString>> queries;
    const QJsonObject dashboard = QJsonDocument::fromJson(file_text(dashboard_path)).object();
    for (const QJsonValue &panel : dashboard["panels"].toArray())
        for (const QJsonValue &target : panel["targets"].toArray())
            queries.append({QStringLiteral("panel %1 \"%2\" %3")
                                .arg(panel["id"].toInt())
                                .arg(panel["title"].toString(), target["refId"].toString()),
                            as_promql(target["expr"].toString())});
    static const QRegularExpression label_values(R"(^label_values\((.*),\s*([a-zA-Z_][a-zA-Z0-9_]*)\)$)");
    for (const QJsonValue &variable : dashboard["templating"]["list"].toArray()) {
        if (variable["type"].toString() != "query")
            continue;
        const QString query =
            variable["query"].isObject() ? variable["query"]["query"].toString() : variable["query"].toString();
        const QRegularExpressionMatch m = label_values.match(query.trimmed());
        const QString selector = m.captured(1).trimmed();
        queries.append({"variable " + variable["name"].toString(),
                        m.hasMatch()
                            ? selector + QLatin1String(selector.endsWith('}') ? "" : "{") + m.captured(2) + "!=\"\"}"
                            : query});
    }
    return queries;
}

} // namespace

class TestMonitoring : public QObject {
    Q_OBJECT
private slots:
    void promtool_accepts_the_rules() { QCOMPARE(promtool_rules_complaints(rules_path), QString()); }

    // Grafana checks nothing before a panel stays empty: each query goes to promtool as a
    // recording rule of a file made for it.
    void promtool_accepts_every_dashboard_query()
    {
        const auto queries = dashboard_queries();
        QVERIFY(queries.size() >= 10);
        QByteArray rules = "groups:\n  - name: dashboard\n    rules:\n";
        for (qsizetype i = 0; i < queries.size(); ++i)
            rules += "      # " + queries[i].first.toUtf8() + "\n      - record: dashboard:query_" +
                     QByteArray::number(i + 1) + "\n        expr: '" + queries[i].second.toUtf8().replace('\'', "''") +
                     "'\n";
        QTemporaryDir dir;
        QFile file(dir.filePath("dashboard.rules.yml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(rules);
        file.close();
        QVERIFY2(promtool_rules_complaints(file.fileName()).isEmpty(),
                 qPrintable(promtool_rules_complaints(file.fileName()) + "\n" + QString::fromUtf8(rules)));
    }

    void every_query_reads_what_metrics_exposes_data()
    {
        QTest::addColumn<QString>("expr");
        const auto rules = rule_expressions();
        QVERIFY(rules.size() >= 5);
        for (const auto &[alert, expr] : rules) {
            // A folded expression would hide from this reading; promtool would still pass it.
            QVERIFY2(!expr.isEmpty() && expr != ">-" && expr != "|", qPrintable(alert + ": write expr: on one line"));
            QTest::addRow("alert %s", qPrintable(alert)) << expr;
        }
        for (const auto &[name, expr] : dashboard_queries())
            QTest::addRow("%s", qPrintable(name)) << expr;
    }
    void every_query_reads_what_metrics_exposes()
    {
        QFETCH(QString, expr);
        static const QMap<QString, QSet<QString>> exposed = exposed_labels();
        const std::vector<Selector> selectors = selectors_in(expr);
        QVERIFY2(!selectors.empty(), qPrintable("no metric read by " + expr));
        for (const Selector &selector : selectors) {
            QVERIFY2(exposed.contains(selector.metric), qPrintable(selector.metric + " is not on /metrics"));
            for (const QString &label : selector.labels)
                QVERIFY2(exposed[selector.metric].contains(label),
                         qPrintable(selector.metric + " has no label " + label));
        }
    }
};

QTEST_GUILESS_MAIN(TestMonitoring)
#include "test_monitoring.moc"
