#pragma once
// A request the page will not answer as asked: a bad parameter, an unknown address or method, an
// unknown pilot or run, a database that does not answer. Parameter parsing and the routes throw
// it; the one place that dispatches a request answers it as JSON in the visitor's language.
#include "text/error.h"
#include "web/page/page_texts.h"

namespace qvt {

class HttpError : public Error {
public:
    HttpError(int status, PageText text);

    int status() const { return status_; }
    // The answer's text, written in the language the request is answered in.
    PageText text() const { return text_; }

private:
    int status_;
    PageText text_;
};

} // namespace qvt
