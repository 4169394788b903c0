#include "ui/about_window.h"

#include "ui/form_layout.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

const QString group_name = QStringLiteral("QVT Team");
const QString web_address = QStringLiteral("http://qvt.example");

} // namespace

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

// A click is a left press and release over the label: sliding off before letting go cancels it.
void ClickableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

TForm2::TForm2(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      open_url_([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    setObjectName("TForm2");
    setWindowTitle("About QVT");
    setFont(sans_serif(11)); // the button face is what Qt paints a window with: no colour to set
    setFixedSize(306, 148);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    logo_ = place(new QLabel(this), "Image1", 24, 8, 121, 129);
    logo_->setAlignment(Qt::AlignLeft | Qt::AlignTop); // the picture is not scaled: its foot is cut
    logo_->setPixmap(QPixmap(":/ui/logo.png"));

    title_ = place(new QLabel("Skyvex Server Statistic", this), "Label2", 160, 16, 136, 16);
    group_name_ = place(new QLabel(group_name, this), "Label3", 160, 40, 133, 16);
    link_ = place(new ClickableLabel(web_address, this), "URL", 160, 64, 128, 16);
    link_->setToolTip(web_address);
    link_->setCursor(Qt::PointingHandCursor);
    QPalette blue = link_->palette();
    blue.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xFF));
    link_->setPalette(blue);
    for (QLabel *large : {title_, group_name_, static_cast<QLabel *>(link_)})
        large->setFont(sans_serif(13));

    credit_ = place(new QLabel("(c) 2026 " + group_name, this), "Label1", 168, 88, 113, 13);
    for (QLabel *text : {credit_, title_, group_name_, static_cast<QLabel *>(link_)})
        fit(text);

    ok_button_ = place(new QPushButton(u"ОК"_s, this), "go_main", 184, 112, 73, 25);
    ok_button_->setFont(sans_serif(5));

    connect(link_, &ClickableLabel::clicked, this, [this] { open_link(link_); });
    connect(ok_button_, &QPushButton::clicked, this, &TForm2::back_to_main);
}

void TForm2::open_link(QObject *sender)
{
    if (auto *label = qobject_cast<QLabel *>(sender))
        open_url_(QUrl(label->toolTip()));
}

void TForm2::back_to_main() { emit main_requested(); }

// Alt+F4 and the window manager's close ask here: the answer is no, the main window is hidden
// and would stay out of reach.
void TForm2::closeEvent(QCloseEvent *event) { event->ignore(); }

} // namespace qvt
