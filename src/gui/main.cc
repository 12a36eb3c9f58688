// Program entry: the main window first, then the hidden settings dialog, then
// the event loop until the main window closes. The program takes no
// command-line options and keeps no settings.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "gui/dialogs/frm_setpra.h"
#include "gui/main_window/frm_main.h"
#include "gui/main_window/unit_state.h"

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmere"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmere"));

    TFrm_main window;
    Frm_SetPra = new TFrm_SetPra(&window);

    // Centred on the desktop when first shown.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    return app.exec();
}
