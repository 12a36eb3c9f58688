#include "gui/dialogs/parameter_dialog.h"

#include "ui_parameter_dialog.h"

ParameterDialog::ParameterDialog(QWidget* parent) : QDialog(parent), ui(new Ui::ParameterDialog) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

ParameterDialog::~ParameterDialog() {
    delete ui;
}
