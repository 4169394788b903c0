#pragma once
// The credits window. It takes the place of the main window while it is shown.
#include <QWidget>

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);
};
