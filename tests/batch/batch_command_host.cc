// `quillmere batch` as the tests run it: the program's own command, with its
// searches on the engines of the test's local server (QUILLMERE_TEST_PORT),
// short retry pauses and short waits at the security check, and the window's
// English catalogue from the build tree; so that no test reaches the internet.
// Everything else (the platform without a display, the session store, the outputs, the signals) is
// the program's.
#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTranslator>

#include "test_batch_config.h"

int main(int argc, char** argv) {
    BatchCommandConfig config = TestBatchConfig();
    // The window's English catalogue, as the program installs it.
    config.installLanguage = [](bool english) {
        if (!english) return;
        auto* catalogue = new QTranslator(QCoreApplication::instance());
        if (catalogue->load(QStringLiteral(QUILLMERE_TEST_CATALOGUE))) {
            QCoreApplication::installTranslator(catalogue);
        }
    };
    return RunBatchCommand(argc, argv, config);
}
