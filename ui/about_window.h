#pragma once
// The credits window. It takes the place of the main window while it is shown: the title bar
// has no buttons and the window manager cannot close it, so OK is the only way back.
#include <QLabel>
#include <QWidget>
#include <functional>

class QPushButton;
class QUrl;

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
    void URLClick(QObject *sender);
    void go_mainClick();

    // Where addresses go; the desktop's browser unless a test says otherwise.
    void set_url_opener(UrlOpener opener) { open_url_ = std::move(opener); }

signals:
    void main_requested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *Image1;       // the authors' logo
    QLabel *Label1;       // the credit line with the year
    QLabel *Label2;       // "Skyvex Server Statistic"
    QLabel *Label3;       // the authors' group name
    ClickableLabel *URL;  // the authors' web address; a click opens it
    QPushButton *go_main; // "ОК": back to the main window
    UrlOpener open_url_;
};
