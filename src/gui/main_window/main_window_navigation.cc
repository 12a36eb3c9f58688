// The open command, the two keyword searches and the side panel's two links.
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include "core/search_address.h"
#include "gui/browser/web_browser.h"
#include "gui/main_window/batch_runner.h"
#include "gui/main_window/main_window.h"
#include "gui/main_window/result_collector.h"
#include "gui/main_window/window_settings.h"
#include "gui/widgets/line_list_memo.h"
#include "ui_main_window.h"

void MainWindow::openAddress() {
    batchRunner_->stop();
    collector_->setSearchKeyword(QString());
    session_->setEnabled(false);
    ui->webBrowser->Navigate(ui->addressBox->text());
}

void MainWindow::viewSearch() {
    const QString keyword = ui->keywordBox->currentText();
    AddToHistory(ui->keywordBox, keyword);
    rememberRecordParameters();
    pageText_->clear();
    SearchKeyword(keyword);
    ui->pageTabs->setCurrentIndex(0);
}

void MainWindow::batchSearch() {
    // A batch of one keyword: with one page it is the single search it always was.
    startBatch({ui->keywordBox->currentText()});
}

void MainWindow::SearchKeyword(const QString& keyword) {
    collector_->setSearchKeyword(keyword);
    const QByteArray host = config_.searchHost.toUtf8();
    const QByteArray utf8 = keyword.toUtf8();
    const std::string address = quillmere::BuildSearchAddress(
        std::string_view(host.constData(), static_cast<std::size_t>(host.size())),
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    ui->webBrowser->Navigate(QString::fromStdString(address));
}

void MainWindow::openShop() {
    batchRunner_->stop();
    collector_->setSearchKeyword(QString());
    session_->setEnabled(false);
    ui->webBrowser->Navigate(config_.shopLinkAddress);
}

void MainWindow::openForum() {
    batchRunner_->stop();
    collector_->setSearchKeyword(QString());
    session_->setEnabled(false);
    ui->webBrowser->Navigate(config_.forumAddress);
}
