#pragma once
// Text from the game's clients (pilot names, aircraft, the mission) made inert for the page:
// safe as HTML text, as a quoted attribute value and inside inline SVG, which the HTML parser
// reads by the same rules.
#include <QString>

namespace qvt {

QString html_escape(QStringView text);

} // namespace qvt
