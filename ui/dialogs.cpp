#include "ui/dialogs.h"

#include "station/error_report.h"

#include <QMessageBox>
#include <QPushButton>

namespace qvt {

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
    box.exec();
}

} // namespace qvt
