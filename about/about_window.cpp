/*
 * Sets up a fixed-size window that stays top-level even with a parent.
 */
#include "about/about_window.h"

TForm2::TForm2(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName("TForm2");
    setWindowTitle("About QVT");
    setFixedSize(306, 148);
}
