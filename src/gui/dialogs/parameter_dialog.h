// The parameter-settings dialog: an empty window captioned "123" that exists
// from start-up and that no enabled command shows.
#pragma once

#include <QDialog>

namespace Ui {
class ParameterDialog;
}

class ParameterDialog : public QDialog {
    Q_OBJECT

public:
    explicit ParameterDialog(QWidget* parent = nullptr);
    ~ParameterDialog() override;

private:
    Ui::ParameterDialog* ui;
};
