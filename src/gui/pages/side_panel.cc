/*
 * Builds the panel from its generated form and turns a click on the shop or forum item into
 * linkActivated with that item's caption as the address, so whatever setLinks last wrote into
 * those captions is what a click opens.
 */
#include "gui/pages/side_panel.h"

#include <QEvent>

#include "gui/widgets/group_bar_item.h"
#include "ui_side_panel.h"

SidePanel::SidePanel(QWidget* parent) : QFrame(parent), ui(new Ui::SidePanel) {
    ui->setupUi(this);
    // What the .ui format can't hold: a caption of blanks only.
    ui->blankSiteItem->setCaption(QStringLiteral("   "));
    for (GroupBarItem* item : {ui->shopLinkItem, ui->forumLinkItem}) {
        connect(item, &GroupBarItem::clicked, this,
                [this, item] { emit linkActivated(QUrl(item->caption())); });
    }
}

QSize SidePanel::sizeHint() const {
    constexpr int kDesignWidth = 238;
    // Only the width is fixed; the height stays whatever the frame's own hint asks for.
    return {kDesignWidth, QFrame::sizeHint().height()};
}

SidePanel::~SidePanel() {
    delete ui;
}

void SidePanel::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) ui->retranslateUi(this);
}

void SidePanel::setLinks(const QString& shopAddress, const QString& forumAddress) {
    ui->shopLinkItem->setCaption(shopAddress);
    ui->forumLinkItem->setCaption(forumAddress);
}
