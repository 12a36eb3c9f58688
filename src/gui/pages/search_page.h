// The page "查找信息 | 参数设置": the keyword, prefix and marker boxes with
// their histories, the window length, the paging settings (页数, 间隔, 采集时去重,
// 只采新记录, 停止), the keyword-list dialog, the search buttons and the page-text box.
// It remembers its own settings between runs.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "capture/capture_plan.h"

class Answerer;
class EngineCatalog;
class KeywordListDialog;
class LineListMemo;
class QCheckBox;
class QEvent;
class QAction;
class QMenu;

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

    // The engines to choose from: the four boxes are 百度, 谷歌, 雅虎 and
    // 搜搜 (Sogou); "更多引擎…" lists the others. 百度 alone is ticked until
    // the settings say otherwise.
    void setEngines(const EngineCatalog& catalog);
    // The ticked engines' ids, in the catalogue's order; never empty.
    QStringList chosenEngines() const;
    // Ticks exactly the engines `ids` (unknown ones left out; none left: 百度).
    void chooseEngines(const QStringList& ids);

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
    // The ticked engines changed (ids, as chosenEngines()).
    void enginesChanged(const QStringList& ids);
    // A value the page remembers between runs changed (a box's text or
    // history, the window length, 页数, 间隔, 采集时去重, 只采新记录, the ticked
    // engines, the keyword templates).
    void settingsChanged();

protected:
    // A change of language: the captions are said again.
    void changeEvent(QEvent* event) override;

private:
    // A box or an item of the list was ticked or cleared: at least one stays.
    void engineToggled(QObject* sender, bool on);
    void retranslateEngines();

    Ui::SearchPage* ui;
    // Kept with the settings; no control shows them.
    QList<int> retryDelaysMs_{5000, 20000};
    int loadLimitMs_ = 60000;
    LineListMemo* pageText_;
    KeywordListDialog* keywordListDialog_;
    // The engines the boxes and the list stand for: (id, box or item).
    struct EngineChoice {
        QString id;
        QCheckBox* box = nullptr;  // one of the four boxes, or
        QAction* item = nullptr;   // an item of "更多引擎…"
        QString name;              // the item's caption in 中文 and in English
        QString nameEn;
    };
    std::vector<EngineChoice> engines_;
    QMenu* moreEngines_;
};
