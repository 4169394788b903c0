#pragma once
// The tables as the database holds them, read through the mariadb client on its Unix socket:
// tab-separated, raw Windows-1251 bytes (names hold no tab or line break).
#include <QByteArray>
#include <QList>
#include <QString>

using SoakRow = QList<QByteArray>;

class SoakTables {
public:
    SoakTables(QString socket, QString database) : socket_(std::move(socket)), database_(std::move(database)) {}

    // The rows of one statement; on a failure, none, and error() says why.
    QList<SoakRow> rows(const QByteArray &sql, int timeout_ms = 60'000);
    const QString &error() const { return error_; }

private:
    QString socket_;
    QString database_;
    QString error_;
};
