#include "testing/record_pages.h"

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
