#include "testing/local_engines.h"

#include <gtest/gtest.h>

#include <QStringList>

Engine LocalEngine(quint16 port, const QString& json) {
    const QString site = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QString text = json;
    text.replace(QStringLiteral("%1"), site);
    EngineFileResult result = EngineFileReader::read(text.toUtf8(), QStringLiteral("test.json"));
    if (!result.engine) {
        ADD_FAILURE() << result.problem.message().toStdString();
        return Engine();
    }
    return *result.engine;
}

std::shared_ptr<const EngineCatalog> LocalEngines(quint16 port, const QStringList& more) {
    EngineCatalog catalog = EngineCatalog::load(QString());
    catalog = catalog.with(LocalEngine(port, QStringLiteral(R"({
        "id": "baidu", "name": "百度", "name_en": "Baidu",
        "search": "%1/s?wd={query}", "per_page": 10,
        "next": "link", "next_link_texts": ["下一页"],
        "check": ["wappass.baidu.com"], "check_titles": ["百度安全验证"]})")));
    catalog = catalog.with(LocalEngine(port, QStringLiteral(R"({
        "id": "google", "name": "谷歌", "name_en": "Google",
        "search": "%1/g?q={query}&page={page}", "next": "address",
        "check": [], "check_titles": ["谷歌验证"]})")));
    for (const QString& json : more) catalog = catalog.with(LocalEngine(port, json));
    return std::make_shared<const EngineCatalog>(std::move(catalog));
}

QString GooglePath(const QString& keyword, int page) {
    return QStringLiteral("/g?q=%1&page=%2").arg(keyword).arg(page);
}

QString GoogleRecord(const QString& keyword, int page) {
    return QStringLiteral("http://%1-g%2.taobao.com").arg(keyword).arg(page);
}

QByteArray GooglePage(const QString& keyword, int page) {
    return "<html><head><title>" + keyword.toUtf8() + "</title></head><body><p>" +
           GoogleRecord(keyword, page).toUtf8() + "</p></body></html>";
}
