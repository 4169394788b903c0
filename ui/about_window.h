#pragma once
// The credits window. It takes the place of the main window while it is shown: the title bar
// has no buttons and the window manager cannot close it, so OK is the only way back.
#include <QLabel>
#include <QWidget>
#include <functional>

class QPushButton;
class QUrl;

namespace qvt {

// A label that reports a left click, as a link does.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool pressed_ = false;
};

class TForm2 : public QWidget {
    Q_OBJECT
public:
    using UrlOpener = std::function<bool(const QUrl &)>;

    explicit TForm2(QWidget *parent = nullptr);

    // Opens the address in a label's tooltip; any other sender does nothing.
    void open_link(QObject *sender);
    // What OK does: the main window comes back.
    void back_to_main();

    // Where addresses go; the desktop's browser unless a test says otherwise.
    void set_url_opener(UrlOpener opener) { open_url_ = std::move(opener); }

signals:
    void main_requested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Each control's object name is its name in the window's design (in quotes below).
    QLabel *logo_;           // "Image1": the authors' logo
    QLabel *credit_;         // "Label1": the credit line with the year
    QLabel *title_;          // "Label2": "Skyvex Server Statistic"
    QLabel *group_name_;     // "Label3": the authors' group name
    ClickableLabel *link_;   // "URL": the authors' web address; a click opens it
    QPushButton *ok_button_; // "go_main": "ОК", back to the main window
    UrlOpener open_url_;
};

} // namespace qvt
