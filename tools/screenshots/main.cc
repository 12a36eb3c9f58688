// Writes the pictures of the documentation into the folder given:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/tools/screenshots/quillmere_screenshots docs/screenshots
// Each picture set works a main window of its own on a local web site, with
// the settings a first start has, once in 中文 and once in English (the
// English pictures' names end in "_en").
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

#include "testing/settings_folder.h"
#include "tools/screenshots/picture_taking.h"

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2 || arguments[1].startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: quillmere_screenshots FOLDER\n");
        return 2;
    }
    // The window's remembered values go to a folder of this run: no user's
    // settings change the pictures, and none are changed by them.
    QTemporaryDir settings;
    UseSettingsFolder(settings.path());

    const QDir folder(arguments[1]);
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "quillmere_screenshots: can't make %s\n", qPrintable(arguments[1]));
        return 1;
    }
    bool taken = true;
    for (const UiLanguage language : {UiLanguage::Chinese, UiLanguage::English}) {
        taken = TakePagePictures(folder, language) && taken;
        taken = TakeCollectingPictures(folder, language) && taken;
    }
    return taken ? 0 : 1;
}
