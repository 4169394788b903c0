#include "ui/form_layout.h"

#include <QFontDatabase>
#include <QStringList>

QFont sans_serif(int pixel_size)
{
    QFont font;
    if (QFontDatabase::hasFamily("MS Sans Serif"))
        font.setFamily("MS Sans Serif");
    else
        font.setFamilies(QStringList{"Arial", "Liberation Sans", "Nimbus Sans", "DejaVu Sans Condensed"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixel_size);
    return font;
}
