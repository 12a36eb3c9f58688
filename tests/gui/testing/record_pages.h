// Pages made of nothing but records, the records they hold, and the lines of a
// list, for the tests that capture.
#pragma once

#include <QString>
#include <QStringList>

class LineListMemo;

// "<p>http://<name>-<i>.<host></p>" and a line feed, for i from 0 to count - 1.
QString PageOfRecords(const QString& name, int count, const QString& host);

// The records of PageOfRecords(name, count, host), in order.
QStringList RecordsOf(const QString& name, int count, const QString& host);

// Every line of `list`, in order.
QStringList Lines(const LineListMemo* list);
