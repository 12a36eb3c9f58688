// Search engines whose result pages are the local test server's: the
// built-in catalogue (no user's files) with engines of the test's own.
#pragma once

#include <QString>
#include <memory>

#include "engines/engine_catalog.h"

// The engine that `json` describes (an engine file's text, in which every
// "%1" stands for "http://127.0.0.1:PORT"); the test fails at once when the
// file is not valid.
Engine LocalEngine(quint16 port, const QString& json);

// 百度 as the program has it, its searches going to "/s?wd=" of the local
// server; 谷歌 building its pages from its address, "/g?q=K&page=N", its
// security check a page titled "谷歌验证"; and `more` engines of the local
// server (LocalEngine's files).
std::shared_ptr<const EngineCatalog> LocalEngines(quint16 port, const QStringList& more = {});

// 谷歌's page `page` (from 1) of `keyword` on the local server: its address
// path, its one record "http://<keyword>-g<page>.taobao.com", and the page.
QString GooglePath(const QString& keyword, int page);
QString GoogleRecord(const QString& keyword, int page);
QByteArray GooglePage(const QString& keyword, int page);
