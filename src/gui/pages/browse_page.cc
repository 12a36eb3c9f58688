#include "gui/pages/browse_page.h"

#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <algorithm>

#include "gui/browser/web_browser.h"
#include "ui_browse_page.h"

namespace {

// What was typed, taken as a person means it (QUrl::fromUserInput): an
// address without a scheme is a web address, "baidu.com" is
// http://baidu.com, and an absolute path is a local file. Text that is no
// address at all goes on as typed.
QString TypedAddress(const QString& typed) {
    const QUrl url = QUrl::fromUserInput(typed);
    return url.isValid() ? url.toString(QUrl::FullyEncoded) : typed;
}

}  // namespace

BrowsePage::BrowsePage(QWidget* parent)
    : QWidget(parent), ui(new Ui::BrowsePage), bannerTimer_(new QTimer(this)) {
    ui->setupUi(this);
    bannerTimer_->setObjectName(QStringLiteral("bannerTimer"));
    connect(bannerTimer_, &QTimer::timeout, this, &BrowsePage::collapseBanner);

    const auto requestOpen = [this] { emit openRequested(TypedAddress(ui->addressBox->text())); };
    connect(ui->openButton, &QPushButton::clicked, this, requestOpen);
    connect(ui->addressBox, &QLineEdit::returnPressed, this, requestOpen);

    // Back, forward and reload are the view's own page actions.
    WebBrowser* view = ui->webBrowser;
    const auto trigger = [view](QWebEnginePage::WebAction action) {
        return [view, action] { view->page()->triggerAction(action); };
    };
    connect(ui->backButton, &QPushButton::clicked, view, trigger(QWebEnginePage::Back));
    connect(ui->forwardButton, &QPushButton::clicked, view, trigger(QWebEnginePage::Forward));
    connect(ui->reloadButton, &QPushButton::clicked, view, trigger(QWebEnginePage::Reload));
    fitNavigationButtons();
}

void BrowsePage::fitNavigationButtons() {
    // The buttons keep their width unless a caption (English) needs more:
    // then the address box gives way.
    constexpr int kDesignWidth = 44;
    constexpr int kMargins = 14;
    for (QPushButton* button : {ui->backButton, ui->forwardButton, ui->reloadButton}) {
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) + kMargins;
        button->setFixedWidth(std::max(kDesignWidth, needed));
    }
}

BrowsePage::~BrowsePage() {
    delete ui;
}

void BrowsePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    ui->retranslateUi(this);
    fitNavigationButtons();
}

WebBrowser* BrowsePage::browser() const {
    return ui->webBrowser;
}

void BrowsePage::startBanner(int intervalMs) {
    bannerTimer_->setInterval(intervalMs);
    bannerTimer_->start();
}

void BrowsePage::showAddress(const QString& address) {
    ui->addressBox->setText(address);
    ui->addressBox->setCursorPosition(0);
}

void BrowsePage::focusAddress() {
    ui->addressBox->setFocus(Qt::ShortcutFocusReason);
    ui->addressBox->selectAll();
}

QString BrowsePage::addressText() const {
    return ui->addressBox->text();
}

void BrowsePage::collapseBanner() {
    bannerTimer_->stop();
    ui->bannerPanel->hide();
}
