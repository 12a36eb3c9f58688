#include "gui/dialogs/instructions_dialog.h"

#include <QEvent>
#include <QPushButton>
#include <QTextBrowser>

#include "gui/language/window_language.h"
#include "ui_instructions_dialog.h"

// The guides live in a static library; make sure they are linked.
// (At global scope: the macro declares the resource's initialiser here.)
static void InitGuideResources() {
    Q_INIT_RESOURCE(quillmere);
}

InstructionsDialog::InstructionsDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::InstructionsDialog) {
    InitGuideResources();
    ui->setupUi(this);
    connect(ui->closeButton, &QPushButton::clicked, this, &QDialog::close);
    showGuide();
}

InstructionsDialog::~InstructionsDialog() {
    delete ui;
}

QUrl InstructionsDialog::guideAddress() {
    return QUrl(CurrentUiLanguage() == UiLanguage::English
                    ? QStringLiteral("qrc:/quillmere/guide/guide_en.html")
                    : QStringLiteral("qrc:/quillmere/guide/guide_zh_CN.html"));
}

void InstructionsDialog::showGuide() {
    const QUrl address = guideAddress();
    if (ui->guideBrowser->source() == address) return;
    ui->guideBrowser->setSource(address, QTextDocument::HtmlResource);
}

void InstructionsDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        showGuide();
    }
}
