#pragma once
// The one style of the statistics pages (the summary and each pilot's): a fixed text, allowed
// by its hash in each page's Content-Security-Policy. Under 600 px its tables become cards, so
// that no column hides behind a sideways scroll on a phone.

namespace qvt {

extern const char page_style[];

} // namespace qvt
