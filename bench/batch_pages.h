// The result pages the batch benches serve: a real result page of the saved
// ones, made to page through a keyword on the local server.
#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

namespace batch_pages {

// Page `page` (from 1) of `keyword`, as the default engine asks for it.
inline QString PagePath(const QString& keyword, int page) {
    return page == 1 ? QStringLiteral("/s?wd=%1").arg(keyword)
                     : QStringLiteral("/s?wd=%1&pn=%2").arg(keyword).arg((page - 1) * 10);
}

// `real` with `records` records of its own and, unless the page is `last`,
// a pager pointing to the next page in place of the real one. Scripts, style
// sheets, pictures and frames go: the page must not reach for anything beyond
// the local server.
inline QByteArray Page(const QByteArray& real, const QString& keyword, int page, int records,
                       bool last) {
    QString html = QString::fromUtf8(real);
    using RE = QRegularExpression;
    const auto opts = RE::CaseInsensitiveOption | RE::DotMatchesEverythingOption;
    html.remove(RE(QStringLiteral("<script\\b.*?</script>"), opts));
    html.remove(RE(QStringLiteral("<(link|img|iframe|source|embed|object)\\b[^>]*>"), opts));
    html.remove(RE(QStringLiteral("<style\\b.*?</style>"), opts));
    // Its own next link no longer counts.
    html.replace(QStringLiteral("下一页"), QStringLiteral("下页"));
    QString pager;
    for (int i = 0; i < records; ++i) {
        pager +=
            QStringLiteral("<p>http://%1-%2-%3.taobao.com</p>\n").arg(keyword).arg(page).arg(i);
    }
    if (!last) {
        QString next = PagePath(keyword, page + 1);
        next.replace(QStringLiteral("&"), QStringLiteral("&amp;"));
        pager += QStringLiteral("<div id=\"page\"><a class=\"n\" href=\"%1\">下一页 &gt;</a></div>")
                     .arg(next);
    }
    const qsizetype end = html.lastIndexOf(QStringLiteral("</body>"));
    html.insert(end < 0 ? html.size() : end, pager);
    return html.toUtf8();
}

}  // namespace batch_pages
