/*
 * Builds the tips dialog and steps through its list of tips. Tips come from SetTips, from
 * LoadTips, or from the loader stored by SetOnClose, which EnsureTips calls whenever the list is
 * empty at the moment a tip is needed. index_ is -1 until a tip is shown; the first showing of the
 * window, or the first Next click, moves it to the first tip.
 */
#include "uTips.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "JdGradientPanelUn.h"
#include "dmControlsData.h"
#include "uSharedConstants.h"

TfmTips::TfmTips(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmTips"));
    setWindowTitle(GetSharedStringConstant(QStringLiteral("cvTipsCaption"), QStringLiteral("Tip of the Day")));
    auto* outer = new QVBoxLayout(this);
    // No side or top margins, so the gradient header spans the full width; 10 pixels below the
    // button row.
    outer->setContentsMargins(0, 0, 0, 10);
    auto* header = new TJDGradientPanel(this);
    header->BkGround()->SetBeginColor(GetSkinGradientBeginColor());
    header->BkGround()->SetEndColor(GetSkinGradientEndColor());
    header->BkGround()->SetFillStyle(bfsHorz);
    header->SetBevelOuter(bvNone);
    header->setFixedHeight(44);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(14, 0, 14, 0);
    title_ = new QLabel(GetSharedStringConstant(QStringLiteral("cvTipsDidYouKnow"), QStringLiteral("Did you know...")), header);
    QFont f = title_->font();
    f.setBold(true);
    // The title is bold and a quarter larger than the label's default font.
    f.setPointSizeF(f.pointSizeF() * 1.25);
    title_->setFont(f);
    headerLayout->addWidget(title_);
    outer->addWidget(header);

    tip_ = new QLabel(this);
    tip_->setObjectName(QStringLiteral("lTip"));
    tip_->setWordWrap(true);
    // Plain text, so markup in a tip shows as typed; word wrap with the 380×110 minimum keeps long
    // tips inside the label.
    tip_->setTextFormat(Qt::PlainText);
    tip_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tip_->setMinimumSize(380, 110);
    tip_->setContentsMargins(14, 10, 14, 10);
    // Stretch factor 1: the tip takes the space the window gains when it is resized.
    outer->addWidget(tip_, 1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(14, 0, 14, 0);
    showAtStartup_ = new QCheckBox(GetSharedStringConstant(QStringLiteral("cvTipsShowOnStartUp"), QStringLiteral("Show Tips On StartUp")), this);
    showAtStartup_->setObjectName(QStringLiteral("cbShowTips"));
    // Checked until the caller sets it through SetShowAtStartup.
    showAtStartup_->setChecked(true);
    row->addWidget(showAtStartup_);
    row->addStretch(1);
    next_ = new QPushButton(GetSharedStringConstant(QStringLiteral("cvTipsNext"), QStringLiteral("&Next Tip")), this);
    next_->setObjectName(QStringLiteral("bNextTip"));
    close_ = new QPushButton(GetSharedStringConstant(QStringLiteral("App_SMsgDlgClose"), QStringLiteral("&Close")), this);
    close_->setObjectName(QStringLiteral("bClose"));
    // Close is the default button, so Enter accepts the dialog.
    close_->setDefault(true);
    row->addWidget(next_);
    row->addWidget(close_);
    outer->addLayout(row);
    connect(next_, &QPushButton::clicked, this, &TfmTips::bNextTipClick);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

void TfmTips::SetOnClose(std::function<void(TfmTips*, void*)> loader, void* data)
{
    loader_ = std::move(loader);
    loaderData_ = data;
}

bool TfmTips::LoadTips(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QStringList tips;
    // The file is read whole as UTF-8; lines are trimmed, so CR LF endings lose their CR.
    const QString text = QString::fromUtf8(f.readAll());
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        // The two characters backslash and n become a real line break.
        line.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        tips.append(line);
    }
    // Even a file with no usable lines replaces the tips and returns true.
    SetTips(tips);
    return true;
}

void TfmTips::SetTips(const QStringList& tips)
{
    tips_ = tips;
    // Reset so that the next tip shown is the first of the new list.
    index_ = -1;
}

void TfmTips::EnsureTips()
{
    // The loader is asked only while the list is empty; a loader that sets no tips leaves the
    // label blank.
    if (tips_.isEmpty() && loader_)
        loader_(this, loaderData_);
}

void TfmTips::bNextTipClick()
{
    EnsureTips();
    if (tips_.isEmpty()) {
        index_ = -1;
        tip_->clear();
        return;
    }
    // Wraps round: with three tips the index goes -1, 0, 1, 2, 0.
    index_ = (index_ + 1) % tips_.size();
    tip_->setText(tips_[index_]);
}

void TfmTips::SetShowAtStartup(bool show)
{
    showAtStartup_->setChecked(show);
}

bool TfmTips::GetShowAtStartup() const
{
    return showAtStartup_->isChecked();
}

QString TfmTips::CurrentTip() const
{
    return index_ >= 0 && index_ < tips_.size() ? tips_[index_] : QString();
}

void TfmTips::showEvent(QShowEvent* e)
{
    // Only when no tip is current: a window shown again keeps the tip it had, while an empty list
    // makes each showing ask the loader again.
    if (index_ < 0)
        bNextTipClick();
    QDialog::showEvent(e);
}
