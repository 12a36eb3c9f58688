#include "gui/dialogs/frm_setpra.h"

#include "ui_frm_setpra.h"

TFrm_SetPra::TFrm_SetPra(QWidget* parent) : QDialog(parent), ui(new Ui::TFrm_SetPra) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

TFrm_SetPra::~TFrm_SetPra() {
    delete ui;
}
