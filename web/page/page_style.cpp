/*
 * Holds the pages' style sheet as one raw string literal, with the rules for narrow screens in the
 * media block at its end.
 */
#include "web/page/page_style.h"

namespace qvt {

// The header's extern declaration gives this const array external linkage; without it the array
// would be local to this file. A hash covers every character, the newline after the opening
// parenthesis included, so the text must reach the style element unchanged. In the narrow layout a
// cell's data-label stands in for the hidden column head, and the second cell has no dot before it
// because the first fills its own line. Sortable tables keep their head: that selector is more
// specific than the plain thead rule.
const char page_style[] = R"(
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Liberation Sans",sans-serif;margin:0;
background:#f4f5f7;color:#1d2330;line-height:1.4}
main{max-width:960px;margin:0 auto;padding:12px}
h1{font-size:1.4em;margin:8px 0 12px;overflow-wrap:anywhere}
h2{font-size:1.1em;margin:0 0 8px}
h3{font-size:.95em;margin:10px 0 4px;color:#5a6270;font-weight:normal}
section{background:#fff;border-radius:8px;padding:12px;margin-bottom:12px;box-shadow:0 1px 2px #0002}
dl{display:grid;grid-template-columns:max-content 1fr;gap:4px 12px;margin:0}
dt{color:#5a6270}dd{margin:0;overflow-wrap:anywhere}
.on{color:#17803d;font-weight:bold}.off{color:#b42318;font-weight:bold}
.scroll{overflow-x:auto}
table{border-collapse:collapse;width:100%;font-size:.95em}
th,td{text-align:left;padding:4px 8px;border-bottom:1px solid #e3e5e8;white-space:nowrap}
td:first-child{white-space:normal;overflow-wrap:anywhere;min-width:8em}
th{color:#5a6270;font-weight:normal}
.red{color:#b42318}.blue{color:#1d4ed8}
.chart{display:block;overflow:visible}
.chart text{fill:#1d2330}
.note{color:#5a6270}
.meta{color:#5a6270;margin:-6px 0 12px;font-size:.9em}
.banner{background:#fdecea;color:#8a1c13;border-radius:8px;padding:10px 12px;margin:0 0 12px;font-weight:bold}
.sides span{margin-right:10px;white-space:nowrap}
.totals span{display:block}
nav a{margin-right:12px}
@media (max-width:600px){
main{padding:8px}
.scroll{overflow-x:visible}
table,tbody,tr{display:block;width:auto}
thead{display:none}
tr{border-bottom:1px solid #e3e5e8;padding:6px 0}
td{display:inline;border:none;padding:0;white-space:normal;overflow-wrap:anywhere}
td:first-child{display:block;font-weight:bold;min-width:0}
td+td::before{content:" \00b7  ";color:#5a6270}
td:first-child+td::before{content:""}
td[data-label]::before{content:" \00b7  " attr(data-label) ": "}
td:first-child+td[data-label]::before{content:attr(data-label) ": "}
table.sortable thead{display:block}
table.sortable thead tr{display:flex;flex-wrap:wrap;gap:4px 14px;padding:0 0 6px}
table.sortable th{padding:0;border:none}
}
)";

} // namespace qvt
