// The page "查找信息 | 参数设置": the keyword, prefix and marker boxes with
// their histories, the window length, the paging settings (页数, 间隔, 采集时去重,
// 只采新记录, 停止), the keyword-list dialog, the search buttons and the page-text box.
// It remembers its own settings between runs.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "capture/capture_plan.h"

class Answerer;
class KeywordListDialog;
class LineListMemo;
class QEvent;

namespace Ui {
class SearchPage;
}

class SearchPage : public QWidget {
    Q_OBJECT

public:
    explicit SearchPage(QWidget* parent = nullptr);
    ~SearchPage() override;

    // The record prefix, marker and window length as the boxes hold them now.
    ScanParameters scanParameters() const;
    BatchPlan batchPlan() const;
    // "采集时去重".
    bool skipsRepeats() const;
    // "只采新记录" (off by default).
    bool newOnly() const;
    // The pauses before a failed page is requested again and the longest wait
    // for a page, in milliseconds; kept with the settings.
    void setRetryPlan(const QList<int>& retryDelaysMs, int loadLimitMs);

    // The page-text box as a line list.
    LineListMemo* pageText() const { return pageText_; }
    KeywordListDialog* keywordListDialog() const { return keywordListDialog_; }
    // Who the keyword list asks which file to import (the window's answerer).
    void setAnswerer(Answerer* answerer);

    // Reads and stores what the page remembers between runs.
    void loadSettings();
    // Empty when the values were stored, else what failed.
    QString saveSettings() const;
    // Empties the keyword, prefix and marker histories, here and in the store.
    void clearHistories();

public slots:
    // A search for `keyword` starts: it and the prefix and marker in use go to
    // the top of their histories.
    void rememberSearch(const QString& keyword);
    // The page-text box shows `pageText` (empty: nothing). A page of many
    // megabytes goes in slices, so the window answers meanwhile.
    void showPageText(const QString& pageText);
    // While a batch runs "停止" is enabled; when it `locksStart` (several pages
    // or keywords) the buttons that start a batch wait for it.
    void setBatchRunning(bool running, bool locksStart);
    // "继续" is enabled while the last batch can go on.
    void setContinuable(bool can);
    // Ticks or clears "采集时去重" (a continued batch brings its own).
    void setSkipRepeats(bool on);

signals:
    // "搜索 查看网页": search without changing the capture switch.
    void viewSearchRequested(const QString& keyword);
    // "搜  索 / 批量查找数据" (one keyword) or "开始" in the keyword list.
    void batchRequested(const QStringList& keywords, const BatchPlan& plan);
    // "停止".
    void stopRequested();
    // "继续".
    void continueRequested();
    // "保存数据": scan the whole capture stream again.
    void rescanRequested();
    // "采集时去重" ticked or cleared.
    void skipRepeatsChanged(bool on);
    // "只采新记录" ticked or cleared.
    void newOnlyChanged(bool on);
    // A value the page remembers between runs changed (a box's text or
    // history, the window length, 页数, 间隔, 采集时去重, 只采新记录).
    void settingsChanged();

protected:
    // A change of language: the captions are said again.
    void changeEvent(QEvent* event) override;

private:
    Ui::SearchPage* ui;
    // Kept with the settings; no control shows them.
    QList<int> retryDelaysMs_{5000, 20000};
    int loadLimitMs_ = 60000;
    LineListMemo* pageText_;
    KeywordListDialog* keywordListDialog_;
};
