// Pages of records for the tests that capture (with or without the window),
// the benches and the tools: pages made of nothing but records, and the
// search engine's result pages as the local web site serves them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class LocalHttpServer;

// "<p>http://<name>-<i>.<host></p>" and a line feed, for i from 0 to count - 1.
QString PageOfRecords(const QString& name, int count, const QString& host);

// The records of PageOfRecords(name, count, host), in order.
QStringList RecordsOf(const QString& name, int count, const QString& host);

// A whole page that holds `records` and nothing else, a paragraph each.
QByteArray PageHolding(const QStringList& records);

// --- Result pages of a search, as the local site serves them.

// The address path of `keyword`'s result page `page` (from 1): "/s?wd=K" for
// the first, then "/s?wd=K&pn=10", "&pn=20", ...; the keyword
// percent-encoded with "+" kept, as the search address holds it.
QString PagePath(const QString& keyword, int page);

// The one record of `keyword`'s page `page`:
// "http://<the keyword's first word>-<page>.taobao.com".
QString PageRecord(const QString& keyword, int page);
// The records of `keyword`'s pages 1..`pages`, in order.
QStringList ChainRecords(const QString& keyword, int pages);

// `keyword`'s result page `page` in the search engine's markup, titled
// "<keyword>_百度搜索": `records` (none given: its one record), the pager with
// the numbered links up to the next page's and, unless `next` is empty,
// "下一页 >" to `next`.
QByteArray ResultPage(const QString& keyword, int page, const QString& next,
                      const QStringList& records = {});

// `keyword`'s result pages 1..`pages` on `server`, each but the last with
// "下一页 >" to the next.
void ServeChain(LocalHttpServer& server, const QString& keyword, int pages);
