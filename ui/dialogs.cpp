#include "ui/dialogs.h"

#include "station/error_report.h"

#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace qvt {

namespace {

// A line on standard error once an error box is up, off by default:
// QT_LOGGING_RULES="skyvex.ui.debug=true" turns it on. Nothing else outside the program says
// that the box is open (the offscreen platform draws it nowhere).
Q_LOGGING_CATEGORY(shown_boxes, "skyvex.ui", QtInfoMsg)

} // namespace

bool MessageBoxDialogs::confirm_exit()
{
    QMessageBox box(QMessageBox::Information, "Information", QString::fromUtf8("Подвердите выход"));
    QPushButton *yes = box.addButton("&Yes", QMessageBox::YesRole);
    QPushButton *no = box.addButton("&No", QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    // The feed goes on being handled while the box waits: exec() runs a nested event loop.
    box.exec();
    return box.clickedButton() == yes;
}

void MessageBoxDialogs::report_error(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, title_, error_report_text(message), QMessageBox::Ok);
    // Runs inside exec(), once the box is shown.
    QTimer::singleShot(0, &box, [&box] { qCDebug(shown_boxes).noquote() << "error box shown:" << box.text(); });
    box.exec();
}

} // namespace qvt
