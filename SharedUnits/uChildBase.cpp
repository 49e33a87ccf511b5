/*
 * Builds the common frame of an MDI child window: a 36-pixel caption bar with a bold caption label
 * and a help button above a client area that subclasses fill through ClientLayout. The base texts
 * and the window's own texts are read from a constant storage, which the language controller also
 * serves. A bookkeeping object is told of each stage of the window's life: creation, load, show,
 * activation, close and destruction. A program-wide refresh notification reaches the window
 * through RefreshHandler. The expected order is base constructor, subclass constructor, FormLoaded
 * (once), show, close, then deletion on close.
 */
#include "uChildBase.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "JdGradientPanelUn.h"
#include "TolvoLangWindow.h"
#include "dmControlsData.h"
#include "uExceptionLog.h"
#include "uShellServices.h"
#include "uUtilsForms.h"

namespace uChildBase_detail {
// Handler for program-wide refresh notifications. Only a sender that is a TfmChildBase or one of
// its subclasses gets Refresh; any other sender is ignored.
void RefreshHandler(QObject* sender)
{
    if (auto* w = qobject_cast<TfmChildBase*>(sender))
        w->Refresh();
}
} // namespace uChildBase_detail

TfmChildBase::TfmChildBase(const QString& name, QWidget* parent)
    : QWidget(parent)
    , book_(this, TFormKind::MDIChild)
    , texts_(QStringLiteral("csChildBase"))
{
    setObjectName(name);
    setAttribute(Qt::WA_DeleteOnClose, true);
    // The base and own texts are both loaded here, before any caption or hint below is read from
    // texts_.
    LoadBaseAndOwnTexts(texts_, QStringLiteral("fmChildBase"), name);
    setWindowTitle(texts_.GetConstant(QStringLiteral("Caption")));
    resize(830, 488);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    GradientPanel1 = new TJDGradientPanel(this);
    GradientPanel1->setObjectName(QStringLiteral("GradientPanel1"));
    // Begin and end colours are both the window colour, so the gradient shows one flat colour that
    // matches the palette; force-fill makes the panel paint it.
    GradientPanel1->setFixedHeight(36);
    GradientPanel1->SetBevelOuter(bvNone);
    GradientPanel1->SetColor(palette().color(QPalette::Window));
    GradientPanel1->BkGround()->SetForceFill(true);
    GradientPanel1->BkGround()->SetBeginColor(palette().color(QPalette::Window));
    GradientPanel1->BkGround()->SetEndColor(palette().color(QPalette::Window));
    auto* top = new QHBoxLayout(GradientPanel1);
    top->setContentsMargins(8, 2, 4, 2);
    lbCaption = new QLabel(texts_.GetConstant(QStringLiteral("lbCaption.Caption")), GradientPanel1);
    lbCaption->setObjectName(QStringLiteral("lbCaption"));
    // Plain text, so a caption that contains markup characters is shown literally.
    lbCaption->setTextFormat(Qt::PlainText);
    QFont f = lbCaption->font();
    f.setBold(true);
    // The caption is a quarter larger than the inherited font, so 8 pt becomes 10 pt.
    f.setPointSizeF(f.pointSizeF() * 1.25);
    lbCaption->setFont(f);
    HelpDefBtn = new QToolButton(GradientPanel1);
    HelpDefBtn->setObjectName(QStringLiteral("HelpDefBtn"));
    HelpDefBtn->setAutoRaise(true);
    HelpDefBtn->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    HelpDefBtn->setToolTip(texts_.GetConstant(QStringLiteral("HelpDefBtn.Hint")));
    connect(HelpDefBtn, &QToolButton::clicked, this, &TfmChildBase::HelpDefBtnClick);
    // Stretch 1 lets the label take the remaining width, which keeps the help button at the right
    // edge.
    top->addWidget(lbCaption, 1);
    top->addWidget(HelpDefBtn, 0, Qt::AlignTop);
    root->addWidget(GradientPanel1);
    clientArea_ = new QWidget(this);
    clientArea_->setObjectName(QStringLiteral("ClientArea"));
    clientLayout_ = new QVBoxLayout(clientArea_);
    // The client area gets all height left below the fixed-height caption bar.
    root->addWidget(clientArea_, 1);

    // Created only after every base widget exists, with texts_ as its source of translated
    // constants.
    lang_ = std::make_unique<TTolvoWindowLanguageController>(this);
    lang_->AddConstantStorage(&texts_);
    // A throw in any step skips the steps after it, including the refresh registration.
    try {
        ApplyCommonControlsStyle(this);
        book_.Created();
        ApplySkinToControl(this);
        RegisterNotifyMethod(&uChildBase_detail::RefreshHandler, this);
    } catch (const std::exception& e) {
        // a child window that cannot be built completely is still shown
        LogException(e, QStringLiteral("TfmChildBase.Create()"));
    }
}

TfmChildBase::~TfmChildBase()
{
    try {
        // Removes the registration made in the constructor, so later refresh broadcasts no longer
        // name this window.
        UnregisterNotifyMethod(&uChildBase_detail::RefreshHandler, this);
        book_.Destroyed();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TfmChildBase.Destroy()"));
    }
}

// Guarded by loaded_, so the call a subclass makes and the later one from showEvent run the body
// only once. The language is applied before creation is marked complete, and the first Refresh
// then works with final texts.
void TfmChildBase::FormLoaded()
{
    if (loaded_)
        return;
    loaded_ = true;
    lang_->Loaded();
    book_.CreationComplete();
    Refresh();
}

void TfmChildBase::SetCaption(const QString& caption)
{
    // Sets both the window title (shown by the MDI frame) and the caption bar's label.
    setWindowTitle(caption);
    lbCaption->setText(caption);
}

void TfmChildBase::HelpDefBtnClick()
{
    book_.OpenHelp(HelpKeyword, true);
}

bool TfmChildBase::event(QEvent* e)
{
    // Every event passes through the bookkeeping first, so that it can react to activation
    // changes; normal handling and its result follow unchanged.
    book_.ActivationEvent(e);
    return QWidget::event(e);
}

void TfmChildBase::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Shows caused by the window system are skipped, so only shows made by the program run the
    // steps below.
    if (e->spontaneous())
        return;
    try {
        FormLoaded();
        book_.Shown();
        // Shown and caption fitting run on every such show, while FormLoaded acts only the first
        // time.
        FitControlCaptions(this);
    } catch (const std::exception& ex) {
        LogException(ex, QStringLiteral("TfmChildBase.FormShow()"));
    }
}

void TfmChildBase::closeEvent(QCloseEvent* e)
{
    QWidget::closeEvent(e);
    // The bookkeeping hears of the close only when the event ends accepted. Because
    // WA_DeleteOnClose is set, the widget is then deleted and the destructor runs.
    if (e->isAccepted())
        book_.Closed();
}
