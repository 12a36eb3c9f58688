// Program entry: the main window (with its hidden settings dialog), then the
// event loop until the main window closes. The program takes no command-line
// options and keeps no settings.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "gui/main_window/main_window.h"

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmere"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmere"));

    MainWindow window;

    // Centred on the desktop when first shown.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    return app.exec();
}
