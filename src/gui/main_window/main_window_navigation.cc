// The open command, the two keyword searches and the side panel's two links.
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include "core/search_address.h"
#include "gui/browser/web_browser.h"
#include "gui/main_window/main_window.h"
#include "gui/widgets/line_list_memo.h"
#include "ui_main_window.h"

void MainWindow::openAddress() {
    session_->setEnabled(false);
    ui->WebBrowser1->Navigate(ui->RzEdit_URL->text());
}

void MainWindow::viewSearch() {
    const QString keyword = ui->RzComboBox_KeyW->currentText();
    ui->RzComboBox_KeyW->addItem(keyword);
    pageText_->clear();
    SearchKeyword(keyword);
    ui->RzPageControl1->setCurrentIndex(0);
}

void MainWindow::batchSearch() {
    const QString keyword = ui->RzComboBox_KeyW->currentText();
    ui->RzComboBox_KeyW->addItem(keyword);
    pageText_->clear();
    session_->setEnabled(true);
    SearchKeyword(keyword);
}

void MainWindow::SearchKeyword(const QString& keyword) {
    const QByteArray host = config_.searchHost.toUtf8();
    const QByteArray utf8 = keyword.toUtf8();
    const std::string address = quillmere::BuildSearchAddress(
        std::string_view(host.constData(), static_cast<std::size_t>(host.size())),
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    ui->WebBrowser1->Navigate(QString::fromStdString(address));
}

void MainWindow::openShop() {
    session_->setEnabled(false);
    ui->WebBrowser1->Navigate(config_.shopLinkAddress);
}

void MainWindow::openForum() {
    session_->setEnabled(false);
    ui->WebBrowser1->Navigate(config_.forumAddress);
}
