// The side panel: the group bar with the maker's shop, the searches, the sites
// and the forums, and the white strip under it. A click on a linked item asks
// for its address to be opened.
#pragma once

#include <QFrame>
#include <QUrl>

class QEvent;

namespace Ui {
class SidePanel;
}

class SidePanel : public QFrame {
    Q_OBJECT

public:
    explicit SidePanel(QWidget* parent = nullptr);
    ~SidePanel() override;

    // The design width; on a screen too small for the window the panel
    // narrows before the pages do.
    QSize sizeHint() const override;

    // The addresses that the shop link and the forum link show and open.
    void setLinks(const QString& shopAddress, const QString& forumAddress);

signals:
    void linkActivated(const QUrl& address);

protected:
    // A change of language: the group and item captions are said again.
    void changeEvent(QEvent* event) override;

private:
    Ui::SidePanel* ui;
};
