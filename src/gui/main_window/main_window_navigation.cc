// The open command and the two keyword searches of the main window.
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include "core/search_address.h"
#include "gui/browser/web_browser.h"
#include "gui/main_window/frm_main.h"
#include "gui/main_window/unit_state.h"
#include "gui/widgets/line_list_memo.h"
#include "ui_frm_main.h"

void TFrm_main::RzButton1Click() {
    CaptureEnabled = false;
    ui->WebBrowser1->Navigate(ui->RzEdit_URL->text());
}

void TFrm_main::RzButton3Click() {
    const QString keyword = ui->RzComboBox_KeyW->currentText();
    ui->RzComboBox_KeyW->addItem(keyword);
    Memo1Lines->clear();
    SearchKeyword(keyword);
    ui->RzPageControl1->setCurrentIndex(0);
}

void TFrm_main::RzButton5Click() {
    const QString keyword = ui->RzComboBox_KeyW->currentText();
    ui->RzComboBox_KeyW->addItem(keyword);
    Memo1Lines->clear();
    CaptureEnabled = true;
    SearchKeyword(keyword);
}

void TFrm_main::SearchKeyword(const QString& keyword) {
    const QByteArray host = config_.searchHost.toUtf8();
    const QByteArray utf8 = keyword.toUtf8();
    const std::string address = quillmere::BuildSearchAddress(
        std::string_view(host.constData(), static_cast<std::size_t>(host.size())),
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    ui->WebBrowser1->Navigate(QString::fromStdString(address));
}
