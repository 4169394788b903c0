#include "web/http/http_error.h"

#include <string>

namespace qvt {

HttpError::HttpError(int status, PageText text)
    : Error("HTTP " + std::to_string(status) + ": " + page_text(Language::English, text).toStdString()),
      status_(status), text_(text)
{
}

} // namespace qvt
