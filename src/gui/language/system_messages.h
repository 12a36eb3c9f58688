// The messages of the io layer and of the capture come in English, the way
// quillmere-extract prints them ("Cannot create file "/a/b": Permission
// denied"). The window shows them in its own language: each sentence the io
// layer forms is matched here and said with a text of the catalogue, while
// the paths, the numbers and the system's reason (strerror) stay as they
// came. A message of a form not known here is shown as it came.
#pragma once

#include <QCoreApplication>
#include <QString>

class SystemMessages {
    Q_DECLARE_TR_FUNCTIONS(SystemMessages)

public:
    // `message` in the language in force.
    static QString text(const QString& message);
};
