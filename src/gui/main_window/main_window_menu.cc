// The side panel's two links and the main menu's commands.
#include "gui/browser/web_browser.h"
#include "gui/dialogs/frm_about.h"
#include "gui/dialogs/frm_setpra.h"
#include "gui/main_window/frm_main.h"
#include "gui/main_window/unit_state.h"
#include "ui_frm_main.h"

void TFrm_main::RzGroup4Items0Click() {
    CaptureEnabled = false;
    ui->WebBrowser1->Navigate(config_.shopLinkAddress);
}

void TFrm_main::RzGroup2Items0Click() {
    CaptureEnabled = false;
    ui->WebBrowser1->Navigate(config_.forumAddress);
}

void TFrm_main::N2Click() {
    if (Frm_SetPra == nullptr) {
        Frm_SetPra = new TFrm_SetPra(this);
    }
    Frm_SetPra->exec();
}

void TFrm_main::About1Click() {
    if (Frm_About == nullptr) {
        Frm_About = new TFrm_About(this);
    }
    Frm_About->exec();
}
