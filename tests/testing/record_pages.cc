#include "testing/record_pages.h"

#include <QUrl>

#include "testing/local_http_server.h"

QString PageOfRecords(const QString& name, int count, const QString& host) {
    QString markup;
    for (int i = 0; i < count; ++i) {
        markup += QStringLiteral("<p>http://%1-%2.%3</p>\n").arg(name).arg(i).arg(host);
    }
    return markup;
}

QStringList RecordsOf(const QString& name, int count, const QString& host) {
    QStringList records;
    for (int i = 0; i < count; ++i) {
        records << QStringLiteral("http://%1-%2.%3").arg(name).arg(i).arg(host);
    }
    return records;
}

QByteArray PageHolding(const QStringList& records) {
    QByteArray markup = "<html><body>";
    for (const QString& record : records)
        markup += QStringLiteral("<p>%1</p>\n").arg(record).toUtf8();
    return markup + "</body></html>";
}

QString PagePath(const QString& keyword, int page) {
    const QString wd = QString::fromLatin1(QUrl::toPercentEncoding(keyword, "+"));
    return page == 1 ? QStringLiteral("/s?wd=%1").arg(wd)
                     : QStringLiteral("/s?wd=%1&pn=%2").arg(wd).arg((page - 1) * 10);
}

QString PageRecord(const QString& keyword, int page) {
    return QStringLiteral("http://%1-%2.taobao.com")
        .arg(keyword.section(QLatin1Char('+'), 0, 0))
        .arg(page);
}

QStringList ChainRecords(const QString& keyword, int pages) {
    QStringList records;
    for (int page = 1; page <= pages; ++page) records << PageRecord(keyword, page);
    return records;
}

QByteArray ResultPage(const QString& keyword, int page, const QString& next,
                      const QStringList& records) {
    const auto escaped = [](QString address) {
        return address.replace(QStringLiteral("&"), QStringLiteral("&amp;"));
    };
    QString pager;
    for (int i = 1; i <= page + 1; ++i) {
        pager += QStringLiteral("<a href=\"%1\"><span class=\"pc\">%2</span></a>")
                     .arg(escaped(PagePath(keyword, i)))
                     .arg(i);
    }
    if (!next.isEmpty()) {
        pager += QStringLiteral("<a class=\"n\" href=\"%1\">下一页 &gt;</a>").arg(escaped(next));
    }
    QString body;
    for (const QString& record :
         records.isEmpty() ? QStringList{PageRecord(keyword, page)} : records) {
        body += QStringLiteral("<p>%1</p>").arg(record);
    }
    return QStringLiteral(
               "<html><head><title>%1_百度搜索</title></head><body>%2"
               "<div id=\"page\">%3</div></body></html>")
        .arg(keyword, body, pager)
        .toUtf8();
}

void ServeChain(LocalHttpServer& server, const QString& keyword, int pages) {
    for (int page = 1; page <= pages; ++page) {
        server.setPage(
            PagePath(keyword, page),
            ResultPage(keyword, page, page < pages ? PagePath(keyword, page + 1) : QString()));
    }
}
