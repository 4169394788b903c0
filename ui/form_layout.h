#pragma once
// What both windows are built with.
#include "text/cp1251.h"

#include <QFont>
#include <QString>

class QLabel;

namespace qvt {

// The windows were laid out for "MS Sans Serif", which is seldom on Linux: the pixel sizes are
// kept and the family falls back to faces about as wide (Arial, or Liberation Sans standing in
// for it), so labels sized for MS Sans Serif still hold their text. DejaVu Sans, fontconfig's
// usual pick, is wider and cuts them. A missing family asked for first would be matched to
// DejaVu before the others are tried, so it is asked for only when it is there.
QFont sans_serif(int pixel_size);

// Names a control after its place in the layout and puts it there.
template <class W> W *place(W *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    return widget;
}

// Labels size themselves to their text, as they did where the layout was drawn: a fallback
// font wider than MS Sans Serif widens the label instead of cutting its text. The width the
// layout gave is remembered, so a shorter text later shrinks it back no further than that.
void fit(QLabel *label);

} // namespace qvt
