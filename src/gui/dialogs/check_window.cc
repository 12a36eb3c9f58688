#include "gui/dialogs/check_window.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWebEnginePage>

#include "gui/browser/web_browser.h"

CheckWindow::CheckWindow(QWebEnginePage* page, QWidget* parent)
    : QWidget(parent, Qt::Window), caption_(new QLabel(this)), browser_(new WebBrowser(this)) {
    setObjectName(QStringLiteral("checkWindow"));
    setWindowTitle(tr("需要安全验证"));
    caption_->setObjectName(QStringLiteral("checkCaption"));
    caption_->setText(
        tr("搜索引擎显示了安全验证：请在下面的网页中完成验证。验证通过后本窗口自动"
           "关闭，无人值守运行继续。"));
    caption_->setAccessibleName(caption_->text());
    caption_->setWordWrap(true);
    browser_->setObjectName(QStringLiteral("checkBrowser"));
    // The run's page: its cookies and its place are the run's.
    browser_->setPage(page);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption_);
    layout->addWidget(browser_, 1);
    resize(760, 560);
}

CheckWindow::~CheckWindow() {
    // The page is the run's and goes on without a view.
    browser_->setPage(nullptr);
}

std::unique_ptr<QObject> ShowCheckWindow(QWebEnginePage* page) {
    auto window = std::make_unique<CheckWindow>(page);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}
