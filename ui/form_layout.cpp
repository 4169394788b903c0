/*
 * Chooses the windows' font and widens labels to hold their text.
 */
#include "ui/form_layout.h"

#include <QFontDatabase>
#include <QLabel>
#include <QStringList>
#include <algorithm>

namespace qvt {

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

void fit(QLabel *label)
{
    // The first call stores the layout's width. With 37 stored, a text 50 wide gives 50, and a
    // later one 30 wide gives 37.
    if (!label->property("layout_width").isValid())
        label->setProperty("layout_width", label->width());
    label->resize(std::max(label->property("layout_width").toInt(), label->sizeHint().width()), label->height());
}

} // namespace qvt
