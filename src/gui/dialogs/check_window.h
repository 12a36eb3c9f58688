// The window that `quillmere batch --on-check wait` opens where there is a
// display: the search engine's security check in the embedded browser, over
// the very page the run loads (so a pass in it counts for the run), with a
// caption that asks the person at the screen to pass it. The run closes it
// (by destroying it) once the check is passed or the wait is over.
#pragma once

#include <QWidget>
#include <memory>

class QLabel;
class QWebEnginePage;
class WebBrowser;

class CheckWindow : public QWidget {
    Q_OBJECT

public:
    // Shows `page` (not taken: it stays the run's).
    explicit CheckWindow(QWebEnginePage* page, QWidget* parent = nullptr);
    ~CheckWindow() override;

    WebBrowser* browser() const { return browser_; }
    QLabel* caption() const { return caption_; }

private:
    QLabel* caption_;
    WebBrowser* browser_;
};

// The window over `page`, shown and raised; what the batch command is given
// from main.cc (it knows no widgets).
std::unique_ptr<QObject> ShowCheckWindow(QWebEnginePage* page);
