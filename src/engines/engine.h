// One search engine, as its file describes it: the addresses of its result
// pages, how a batch gets from one page to the next, and how its security
// check is recognised. Read from a file by ReadEngineFile; a value.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "core/byte_text.h"

class Engine {
public:
    // How a batch reaches page 2, 3, ...: by the page's own next-page link
    // (found by the engine's captions), or by the engine's address template.
    enum class Next { Link, Address };
    enum class Language { Chinese, English };

    // An address, or why there is none (a problem in English).
    struct Address {
        QString address;
        QString problem;
        bool ok() const { return problem.isEmpty(); }
    };

    QString id() const { return id_; }
    // The caption: "name", or "name_en" in English (the file may leave it out:
    // then "name" in both).
    QString name(Language language = Language::Chinese) const;
    Next next() const { return next_; }
    // Results a page, as the file gives it; 0 when it gives none.
    int perPage() const { return perPage_; }
    QString searchTemplate() const { return QString::fromStdString(search_); }
    QStringList nextLinkTexts() const;
    QStringList checkPatterns() const;
    QStringList checkTitles() const;
    quillmere::Encoding queryEncoding() const { return encoding_; }
    // The day its addresses were last checked ("2026-12-14"); empty when the file does not say.
    QString checked() const { return checked_; }
    // The file it was read from: ":/engines/baidu.json" for a built-in one.
    QString file() const { return file_; }
    bool isBuiltIn() const { return file_.startsWith(QLatin1String(":/")); }

    // The first result page for `keyword` (either kind of engine): the search
    // address with page 1. The keyword is written in the engine's encoding and
    // form-encoded; it fails only when the encoding can't write it.
    Address firstPageAddress(const QString& keyword) const { return pageAddress(keyword, 1); }
    // Page `page` (from 1) for `keyword`. Only an engine that builds its pages
    // from its address (Next::Address) has addresses after the first.
    Address pageAddress(const QString& keyword, int page) const;

    // Whether a page at `address` is the engine's security check: its address
    // matches one of the "check" patterns (see core/check_address.h) or its
    // title contains one of the "check_titles".
    bool isCheckAddress(const QString& address) const { return isCheckPage(address, QString()); }
    bool isCheckPage(const QString& address, const QString& title) const;

    // The href (not resolved) of the first link of `markup` whose text begins
    // with one of the engine's next-page captions; empty when there is none.
    QString nextPageHref(const QString& markup) const;

private:
    friend class EngineFileReader;

    QString id_;
    QString name_;
    QString nameEn_;
    std::string search_;
    int perPage_ = 0;
    Next next_ = Next::Link;
    std::vector<std::string> linkTexts_;
    std::vector<std::string> checkPatterns_;
    std::vector<std::string> checkTitles_;
    quillmere::Encoding encoding_ = quillmere::Encoding::Utf8;
    QString checked_;
    QString file_;
};
