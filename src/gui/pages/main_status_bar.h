// The main window's status bar: from the left the marquee, the session store's pane
// and the progress bar; at the right end the batch pane and the capture pane.
// The panes never widen the window: a text longer than its pane is cut with an
// ellipsis and shown whole as the pane's tooltip.
#pragma once

#include <QStatusBar>
#include <QString>

class QEvent;
class QLabel;
class QTimer;

namespace Ui {
class MainStatusBar;
}

class MainStatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit MainStatusBar(QWidget* parent = nullptr);
    ~MainStatusBar() override;

public slots:
    // The scan's progress in percent. The bar repaints the moment it moves, and
    // with the browser in the window a repaint costs milliseconds: it follows
    // at most about 20 times a second, and goes back to 0 at once.
    void showProgress(int percent);
    // "采集: 开" or "采集: 关".
    void showCaptureState(bool enabled);
    // The batch pane; empty hides it (before the first batch).
    void showBatchStatus(const QString& text);
    // The session store's pane: why the store can't be written, or that it
    // has caught up.
    void showStoreFailure(const QString& message);

protected:
    // A change of language: the capture pane says its state again.
    void changeEvent(QEvent* event) override;

private:
    void applyProgress();
    static void setPaneText(QLabel* pane, const QString& text);

    Ui::MainStatusBar* ui;
    QTimer* progressTimer_;
    int pendingProgress_ = 0;
    bool captureEnabled_ = false;
};
