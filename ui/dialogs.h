#pragma once
// The program's modal boxes, behind an interface so that tests can answer them.
#include <QString>

class QWidget;

namespace qvt {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // "Подвердите выход" with Yes (default) and No (Escape); true for Yes.
    virtual bool confirm_exit() = 0;
    // The default error report: stop icon, one OK button, the application's title.
    virtual void report_error(const QString &message) = 0;
};

class MessageBoxDialogs : public Dialogs {
public:
    explicit MessageBoxDialogs(QString title) : title_(std::move(title)) {}
    bool confirm_exit() override;
    void report_error(const QString &message) override;

private:
    QString title_;
};

} // namespace qvt
