// The main menu's commands: the parameter-settings dialog and the About dialog.
#include "gui/dialogs/about_dialog.h"
#include "gui/dialogs/parameter_dialog.h"
#include "gui/main_window/main_window.h"

void MainWindow::showParameters() {
    parameterDialog_->exec();
}

void MainWindow::showAbout() {
    if (aboutDialog_ == nullptr) {
        aboutDialog_ = new AboutDialog(config_.shopAddress, this);
    }
    aboutDialog_->exec();
}
