// Reading one engine file (JSON): the engine, or the first thing wrong with
// the file and the line it is on.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "engines/engine.h"

// Something wrong with an engine file: the file, the line (from 1; 0 for the
// whole file, one that can't be read) and what is wrong, in English.
struct EngineProblem {
    QString file;
    int line = 0;
    QString what;

    // "FILE:LINE: WHAT", the way compilers name a place in a file ("FILE: WHAT" for line 0).
    QString message() const;
};

struct EngineFileResult {
    std::optional<Engine> engine;  // when the file is valid
    EngineProblem problem;         // when it is not
};

// The keys of an engine file and their rules (README, "Search engines"):
//   id              text of 1-32 letters a-z, digits, "-" and "_"  (required)
//   name            the caption in 中文                          (required)
//   name_en         the caption in English           (optional; default: name)
//   search          the address template (core/address_template.h) (required)
//   per_page        results a page, 1-1000   (required when search holds
//                   {offset} or {offset1})
//   next            "link" or "address"                           (required)
//   next_link_texts the next-page link's captions  (required when next is "link")
//   check           the security check's address patterns, may be [] (required)
//   check_titles    texts of the security check's title   (optional; default [])
//   query_encoding  "utf-8" or "gbk" ("utf8", "cp936")  (optional; default utf-8)
//   checked         the day the file was last checked, "YYYY-MM-DD"  (optional)
// An unknown key, a key given twice, a value of the wrong type or outside its
// rules, and a missing key make the file not valid.
class EngineFileReader {
public:
    static EngineFileResult read(const QByteArray& bytes, const QString& file);
};
