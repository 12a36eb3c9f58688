// The main window: every control of its layout comes from frm_main.ui under
// its own object name (reach them through `ui`), the non-visual components are
// members below, and the event handlers are methods named after the component
// and the event that first received them.
#pragma once

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/main_window/main_window_config.h"
#include "io/text_file_save.h"

class LineListMemo;
class QEvent;
class QFileDialog;
class QSystemTrayIcon;
class QTimer;

namespace Ui {
class TFrm_main;
}

class TFrm_main : public QMainWindow {
    Q_OBJECT

public:
    // Sets Frm_main, loads the layout, starts Timer1 and runs FormCreate.
    explicit TFrm_main(const MainWindowConfig& config = {}, QWidget* parent = nullptr);
    ~TFrm_main() override;

    // The fixed addresses and the banner delay this window was built with.
    const MainWindowConfig& Config() const { return config_; }

    // The controls of the layout, by object name.
    Ui::TFrm_main* ui = nullptr;

    // Line lists over the three memos: the page text, the result list and
    // the filtered list.
    LineListMemo* Memo1Lines = nullptr;
    LineListMemo* Memo2Lines = nullptr;
    LineListMemo* Memo3Lines = nullptr;

    // Non-visual components.
    QTimer* Timer1 = nullptr;
    // Null where the desktop offers no notification area.
    QSystemTrayIcon* RzTrayIcon1 = nullptr;
    // The save dialog both result lists share.
    QFileDialog* RzSaveDialog1 = nullptr;
    // The write call used when saving a list; empty means the system's own.
    // Tests replace it to make a save fail part-way.
    quillmere::WriteFunction SaveWrite;

    // Create event: capture off, an empty capture stream, the start page.
    void FormCreate();
    // First tick of Timer1: stops the timer and collapses the banner.
    void Timer1Timer();

    // Side panel and menu (side_panel_handlers.cc).
    void RzGroup4Items0Click();
    void RzGroup2Items0Click();
    void N2Click();
    void About1Click();

    // The open command and the keyword searches (browse/navigation_handlers.cc).
    void RzButton1Click();
    void RzButton3Click();
    void RzButton5Click();
    // Sends the browser to the search address for `keyword`.
    void SearchKeyword(const QString& keyword);

    // The page capture and the record scan (capture/capture_handler.cc).
    void WebBrowser1DocumentComplete(bool ok);
    // Captures one page's body markup: page text, capture stream, scan.
    void CaptureMarkup(const QString& markup);
    // Scans `text`, appending each record to the result list as it is found
    // and driving the progress pane.
    void ExtractRecords(std::string_view text, const std::string& prefix, const std::string& marker,
                        std::int32_t window);
    // "保存数据" (disabled): scans the whole capture stream again.
    void RzButton2Click();

    // The result lists (results/result_page_handlers.cc).
    void Memo2Change();
    void Memo3Change();
    // "筛选": the length filter from the result list into the filtered list.
    void RzButton6Click();
    // "CLR" beside the filtered list.
    void RzButton8Click();
    // "CLR" beside the result list.
    void RzButton4ClearClick();
    // "保存为文本文件" above the result list (RzButton7).
    void RzButton4Click();
    // "保存为文本文件" above the filtered list.
    void RzButton9Click();

protected:
    // Minimising hides the taskbar entry while the notification-area icon is shown.
    void changeEvent(QEvent* event) override;

private:
    void CreateComponents();
    void ConnectHandlers();
    void RestoreFromTray();
    // Asks for a file name with the save dialog and saves `list` there.
    void SaveList(LineListMemo* list);

    MainWindowConfig config_;
    // The file the save dialog returned last; offered again at the next save.
    QString lastSavedFile_;
};
