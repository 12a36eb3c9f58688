// Pages made of nothing but records and the records they hold, for the tests
// that capture.
#pragma once

#include <QString>
#include <QStringList>

// "<p>http://<name>-<i>.<host></p>" and a line feed, for i from 0 to count - 1.
QString PageOfRecords(const QString& name, int count, const QString& host);

// The records of PageOfRecords(name, count, host), in order.
QStringList RecordsOf(const QString& name, int count, const QString& host);
