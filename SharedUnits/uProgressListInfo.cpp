/*
 * Builds a progress dialog that shows one row per result under its progress bar, and can turn
 * those rows back into text. The constructor takes Cancel out of the grid and puts it in a new
 * bottom row with an auto-scroll box, a details toggle and a hidden Close button, with the tree
 * list above that row. AddInfo stores each row's icon index in a user role, and GetInfoText reads
 * it back as a kind name. SetShowDetails and AdjustHeight grow or shrink the window by the list's
 * height. PostProgressInfo lets any thread queue a row onto the dialog's thread.
 */
#include "uProgressListInfo.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include "JdGradientPanelUn.h"

namespace uProgressListInfo_detail {

// AddInfo's kind -> icon index (0 Added ... 8 Deleted), -1 for none
int IconOfKind(int kind)
{
    // AddInfo kinds become icon indexes, e.g. kind 1 (pikInfo) gives 3 and kind 2 (pikAdded) gives
    // 0. Kind 0 and anything outside 0..9 give -1, which IconOf turns into an empty icon.
    static const int map[] = {-1, 3, 0, 1, 2, 4, 5, 6, 7, 8};
    return kind >= 0 && kind <= 9 ? map[kind] : -1;
}

QIcon IconOf(QStyle* s, int icon)
{
    switch (icon) {
    case 0:
        return s->standardIcon(QStyle::SP_FileDialogNewFolder);
    case 1:
        return s->standardIcon(QStyle::SP_FileDialogDetailedView);
    case 2:
        return s->standardIcon(QStyle::SP_ArrowForward);
    case 3:
        return s->standardIcon(QStyle::SP_MessageBoxInformation);
    case 4:
        return s->standardIcon(QStyle::SP_MessageBoxWarning);
    case 5:
        return s->standardIcon(QStyle::SP_MessageBoxCritical);
    case 6:
        return s->standardIcon(QStyle::SP_BrowserReload);
    case 7:
        return s->standardIcon(QStyle::SP_DialogResetButton);
    case 8:
        return s->standardIcon(QStyle::SP_TrashIcon);
    default:
        return QIcon();
    }
}

constexpr int IconRole = Qt::UserRole + 1;
constexpr int DetailsRole = Qt::UserRole + 2;

} // namespace uProgressListInfo_detail

int ProgressMessageKindToInfoKind(int messageKind)
{
    // Posted kinds follow the icon order, so a round trip through IconOfKind returns the same
    // index. For example, posted 3 (Info) gives kind 1, which gives icon 3. Values outside 0..8
    // give 0, which means no icon.
    static const int map[] = {2, 3, 4, 1, 5, 6, 7, 8, 9};
    return messageKind >= 0 && messageKind <= 8 ? map[messageKind] : 0;
}

QString ProgressInfoKindName(int iconIndex)
{
    // the names of the text copy, spelled as the copies users already keep
    static const char* names[] = {"Added", "Modifed", "Skipped", "Info", "Warning",
                                  "Error", "Replaced", "Cleared", "Deleted"};
    // Takes an icon index, not an AddInfo kind; the -1 stored for rows without an icon gives
    // "Unknown".
    return iconIndex >= 0 && iconIndex <= 8 ? QString::fromLatin1(names[iconIndex]) : QStringLiteral("Unknown");
}

TfmProgressListInfo::TfmProgressListInfo(const QString& hint, QWidget* owner)
    : TfmProgressDual(QStringLiteral("fmProgressListInfo"), owner)
{
    // The cast assumes the base dialog's bottom panel uses a grid layout. Cancel is removed here
    // so it can be re-added to the button row below the list.
    auto* g = static_cast<QGridLayout*>(pnlDialogBottom->layout());
    g->removeWidget(CancelBtn);
    tvInfo = new QTreeWidget(pnlDialogBottom);
    tvInfo->setObjectName(QStringLiteral("tvInfo"));
    tvInfo->setHeaderHidden(true);
    tvInfo->setRootIsDecorated(false);
    tvInfo->setItemsExpandable(false);
    // treeHeight_ is also the amount SetShowDetails and AdjustHeight add or remove, so the list
    // must keep exactly this height.
    tvInfo->setFixedHeight(treeHeight_);
    g->addWidget(tvInfo, 8, 0, 1, 2);
    auto* bottom = new QHBoxLayout;
    AutoScrollCB = new QCheckBox(texts_.GetConstant(QStringLiteral("AutoScrollCB.Caption")), pnlDialogBottom);
    AutoScrollCB->setObjectName(QStringLiteral("AutoScrollCB"));
    AutoScrollCB->setChecked(true);
    btDetails = new QPushButton(texts_.GetConstant(QStringLiteral("cvHidedetails")), pnlDialogBottom);
    btDetails->setObjectName(QStringLiteral("btDetails"));
    connect(btDetails, &QPushButton::clicked, this, [this] { SetShowDetails(!showDetails_); });
    CloseBtn = new QPushButton(texts_.GetConstant(QStringLiteral("CloseBtn.Caption")), pnlDialogBottom);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setFixedSize(75, 25);
    CloseBtn->hide();
    connect(CloseBtn, &QPushButton::clicked, this, [this] {
        allowClose_ = true;
        close();
    });
    bottom->addWidget(AutoScrollCB);
    bottom->addStretch(1);
    bottom->addWidget(btDetails);
    bottom->addWidget(CancelBtn);
    bottom->addWidget(CloseBtn);
    g->addLayout(bottom, 9, 0, 1, 2);
    HintLabel->setText(hint);
    HintLabel2->hide();
    ProgressBar2->hide();
    TimeLabel2->hide();
    AdjustHeight();
}

void TfmProgressListInfo::StartFirstProcess(const QString& hintTemplate, qint64 maximum, qint64 start)
{
    TfmProgressDual::StartFirstProcess(hintTemplate, maximum, start);
}

QTreeWidgetItem* TfmProgressListInfo::AddInfo(const QString& text, int kind, const QString& details)
{
    // Callers must handle a null item. Rows offered while the details are hidden are lost and do
    // not appear when the list is shown again.
    if (!showDetails_)
        return nullptr; // lines are not recorded while the details are hidden
    QString t = text;
    // Only CR LF pairs become a blank; a lone LF or CR stays in the row text.
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    auto* item = new QTreeWidgetItem(tvInfo, QStringList{t});
    const int icon = uProgressListInfo_detail::IconOfKind(kind);
    // The index is kept beside the icon because GetInfoText names the kind from it.
    item->setData(0, uProgressListInfo_detail::IconRole, icon);
    item->setIcon(0, uProgressListInfo_detail::IconOf(style(), icon));
    if (!details.trimmed().isEmpty())
        item->setData(0, uProgressListInfo_detail::DetailsRole, details);
    if (AutoScrollCB->isChecked())
        tvInfo->scrollToBottom();
    return item;
}

void TfmProgressListInfo::AddMessageInfo(const QString& text, int messageKind)
{
    AddInfo(text, ProgressMessageKindToInfoKind(messageKind));
}

QString TfmProgressListInfo::GetInfoText() const
{
    QString out;
    // The iterator visits children too, in tree order. For example, an Info row "done" gives
    // "Info: done\r\n", and its child rows are indented by three spaces.
    for (QTreeWidgetItemIterator it(tvInfo); *it; ++it) {
        const QTreeWidgetItem* i = *it;
        // Items added without this role have an invalid value and are named "Unknown".
        const QVariant icon = i->data(0, uProgressListInfo_detail::IconRole);
        out += QStringLiteral("%1%2: %3\r\n")
                   .arg(i->parent() ? QStringLiteral("   ") : QString(),
                        ProgressInfoKindName(icon.isValid() ? icon.toInt() : -1), i->text(0));
    }
    return out;
}

void TfmProgressListInfo::SetShowDetails(bool show)
{
    if (show == showDetails_)
        return;
    showDetails_ = show;
    tvInfo->setVisible(show);
    AutoScrollCB->setVisible(show);
    btDetails->setText(texts_.GetConstant(show ? QStringLiteral("cvHidedetails") : QStringLiteral("cvShowDetails")));
    // Showing adds 277 to the height. Hiding subtracts 277 but stops at 120, so a 300-high window
    // becomes 120 rather than 23.
    resize(width(), show ? height() + treeHeight_ : std::max(height() - treeHeight_, 120));
    QCoreApplication::processEvents();
}

void TfmProgressListInfo::HideSecondProgress()
{
    HintLabel2->hide();
    ProgressBar2->hide();
    TimeLabel2->hide();
}

void TfmProgressListInfo::AdjustHeight()
{
    // These heights include the list: 337 for one bar, 400 with the second bar, and 360 when only
    // the second hint has text. With details hidden, 337 becomes 60.
    int h = 337;
    if (!ProgressBar2->isHidden())
        h = 400;
    else if (!HintLabel2->isHidden() && !HintLabel2->text().trimmed().isEmpty())
        h = 360;
    resize(width(), showDetails_ ? h : h - treeHeight_);
}

void TfmProgressListInfo::ShowCloseButton()
{
    CancelBtn->hide();
    CloseBtn->show();
    allowClose_ = true;
    // From here on, closing deletes the dialog; rows posted afterwards are dropped by
    // PostProgressInfo's guard.
    setAttribute(Qt::WA_DeleteOnClose, true);
    // isVisible is false while the dialog itself is hidden, so focus moves only when the button
    // can be seen.
    if (CloseBtn->isVisible())
        CloseBtn->setFocus();
}

void PostProgressInfo(TfmProgressListInfo* dialog, const QString& text, int messageKind)
{
    if (!dialog)
        return;
    // The guarded pointer is checked on the dialog's thread when the queued call runs, so a row
    // that arrives after the dialog is deleted is skipped.
    QPointer<TfmProgressListInfo> target(dialog);
    QMetaObject::invokeMethod(
        dialog,
        [target, text, messageKind] {
            if (target)
                target->AddMessageInfo(text, messageKind);
        },
        Qt::QueuedConnection);
}
