#pragma once
// What a visitor reads on a page of the statistics server, as words, and which of them belong to
// the other language: the words of its table of texts (web/page/page_texts.h) that the page's own
// language does not share. Read from the HTML as served or as a browser leaves its DOM: the text
// outside scripts and styles, and the attributes a person is shown (labels, placeholders) or that
// the script writes from (data-texts).
#include "web/page/page_texts.h"

#include <QString>
#include <QStringList>

// Case-folded, sorted, each once.
QStringList page_words(const QString &html);
// The words of `html` that are in the other language's page texts and not in `language`'s.
QStringList foreign_words(const QString &html, qvt::Language language);
