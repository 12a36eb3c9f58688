// The parameter-settings dialog: an empty window captioned "123" that exists
// from start-up and that no enabled command shows.
#pragma once

#include <QDialog>

namespace Ui {
class TFrm_SetPra;
}

class TFrm_SetPra : public QDialog {
    Q_OBJECT

public:
    explicit TFrm_SetPra(QWidget* parent = nullptr);
    ~TFrm_SetPra() override;

private:
    Ui::TFrm_SetPra* ui;
};
