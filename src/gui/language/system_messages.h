// The io layer's failures in the window's language. A failure comes as an
// IoError (io/io_error.h): its operation is said with a sentence of the
// catalogue, and so is its reason, while the path, the numbers, the system's
// reason (strerror) and words SQLite has no code for stay as they came. The
// English catalogue gives each sentence back as quillmere-extract words it
// (IoError::Describe()).
#pragma once

#include <QCoreApplication>
#include <QString>

#include "io/io_error.h"

class SystemMessages {
    Q_DECLARE_TR_FUNCTIONS(SystemMessages)

public:
    // `error` in the language in force.
    static QString text(const quillmere::IoError& error);

private:
    // Its reason alone (what follows the operation).
    static QString reason(const quillmere::IoError& error);
};
