// The page "浏览网页": the address bar with 打开, 后退, 前进 and 刷新, the web
// view, and the banner under it that collapses once its timer fires.
#pragma once

#include <QString>
#include <QWidget>

class QEvent;
class QTimer;
class WebBrowser;

namespace Ui {
class BrowsePage;
}

class BrowsePage : public QWidget {
    Q_OBJECT

public:
    explicit BrowsePage(QWidget* parent = nullptr);
    ~BrowsePage() override;

    WebBrowser* browser() const;
    // Fires once, when the banner is to be hidden.
    QTimer* bannerTimer() const { return bannerTimer_; }

    // Starts the banner's timer: it collapses `intervalMs` from now.
    void startBanner(int intervalMs);
    // Shows `address` in the address bar with its start in view.
    void showAddress(const QString& address);
    QString addressText() const;
    // The focus in the address box with its text selected, as Ctrl+L does in
    // browsers.
    void focusAddress();

signals:
    // 打开 or Enter in the address bar: open what the bar holds, taken as a
    // person means it (QUrl::fromUserInput): "baidu.com" asks for
    // http://baidu.com, "www.baidu.com/s?wd=q" for http://www.baidu.com/s?wd=q.
    void openRequested(const QString& address);

protected:
    // A change of language: the captions are said again.
    void changeEvent(QEvent* event) override;

private:
    void collapseBanner();
    // Widens back, forward and reload where their captions need it.
    void fitNavigationButtons();

    Ui::BrowsePage* ui;
    QTimer* bannerTimer_;
};
