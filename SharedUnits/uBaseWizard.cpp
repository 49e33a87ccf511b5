/*
 * Builds the wizard dialog in code: a stacked widget holds the welcome page, the subclass's steps
 * and the finish page, and a gradient bar below holds Help, Back, Next and Cancel. Navigation goes
 * through SetActivePageIndex, which refreshes the buttons via UpdateWizardButtons and the subclass
 * hook UpdateWizardActions. One-shot next and back targets override the plain step by one page.
 * RunWizard initialises the wizard, shows it modally and calls FinishWizard only on acceptance.
 * Every close other than Finish passes through done and asks for confirmation unless the last page
 * is showing.
 */
#include "uBaseWizard.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "JdGradientPanelUn.h"
#include "TolvoLangWindow.h"
#include "dmControlsData.h"
#include "uConnectingSplash.h"
#include "uExceptionLog.h"
#include "uMessageUtils.h"
#include "uUtilsForms.h"

namespace uBaseWizard_detail {

// Draws a 16x16 transparent pixmap holding an antialiased 11-pixel dot in fill, outlined in a
// darker shade; it is used for both states of the step indicator.
QPixmap StepDot(const QColor& fill)
{
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(fill.darker(140));
    g.setBrush(fill);
    g.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return p;
}

} // namespace uBaseWizard_detail

TfmBaseWizard::TfmBaseWizard(const QString& name, QWidget* parent)
    : TBookkeptDialog(QStringLiteral("fmBaseWizard"), QStringLiteral("csBaseWizard"),
                      name, TFormKind::Wizard,
                      {QStringLiteral("TfmBaseWizard"), QStringLiteral("TfmBaseWizard.FormShow()")}, parent)
{
    // The destructor hides this splash again.
    ShowConnectionSplash(GetSharedStringConstant(QStringLiteral("cvWizardIsStarting")));
    resize(662, 418);
    // Inactive steps use the palette's Mid colour, and the current step uses its Highlight colour.
    stepAll_ = uBaseWizard_detail::StepDot(palette().color(QPalette::Mid));
    stepActive_ = uBaseWizard_detail::StepDot(palette().color(QPalette::Highlight));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    pcWizardMain = new QStackedWidget(this);
    pcWizardMain->setObjectName(QStringLiteral("pcWizardMain"));
    root->addWidget(pcWizardMain, 1);

    tsWelcome = new QWidget(pcWizardMain);
    tsWelcome->setObjectName(QStringLiteral("tsWelcome"));
    pnlPageTop = makeTopBar(tsWelcome, &lbCaption, Texts().GetConstant(QStringLiteral("lbCaption.Caption")));
    pnlPageTop->setObjectName(QStringLiteral("pnlPageTop"));
    lbCaption->setObjectName(QStringLiteral("lbCaption"));
    tsFinish = new QWidget(pcWizardMain);
    tsFinish->setObjectName(QStringLiteral("tsFinish"));
    pnlPageTop1 = makeTopBar(tsFinish, &Label1, Texts().GetConstant(QStringLiteral("Label1.Caption")));
    pnlPageTop1->setObjectName(QStringLiteral("pnlPageTop1"));
    Label1->setObjectName(QStringLiteral("Label1"));
    // Only the welcome and finish pages are added here. AddPage inserts each later page just
    // before the finish page, so the finish page always stays last.
    pcWizardMain->addWidget(tsWelcome);
    pcWizardMain->addWidget(tsFinish);

    JDGradientPanel1 = new TJDGradientPanel(this);
    JDGradientPanel1->setObjectName(QStringLiteral("JDGradientPanel1"));
    JDGradientPanel1->setFixedHeight(41);
    JDGradientPanel1->SetBevelOuter(bvNone);
    JDGradientPanel1->BkGround()->SetBeginColor(palette().color(QPalette::Window));
    JDGradientPanel1->BkGround()->SetEndColor(palette().color(QPalette::Base));
    JDGradientPanel1->BkGround()->SetFillStyle(bfsHorz);
    JDGradientPanel1->BkGround()->SetForceFill(true);
    auto* bar = new QHBoxLayout(JDGradientPanel1);
    bar->setContentsMargins(5, 8, 5, 8);
    bar->setSpacing(8);
    auto button = [this](const char* n, const QString& text) {
        auto* b = new QPushButton(text, JDGradientPanel1);
        b->setObjectName(QString::fromLatin1(n));
        b->setMinimumSize(90, 25);
        return b;
    };
    bbHelp = button("bbHelp", Texts().GetConstant(QStringLiteral("acHelp.Caption")));
    bbHelp->setToolTip(Texts().GetConstant(QStringLiteral("acHelp.Hint")));
    // The button is hidden here; when shown and clicked, it opens the help for HelpKeyword.
    bbHelp->hide();
    bbBack = button("bbBack", Texts().GetConstant(QStringLiteral("WizardButtonBack")));
    bbNext = button("bbNext", Texts().GetConstant(QStringLiteral("WizardButtonNext")));
    // As the default button, Next is pressed by Enter.
    bbNext->setDefault(true);
    bbCancel = button("bbCancel", Texts().GetConstant(QStringLiteral("bbCancel.Caption")));
    bar->addWidget(bbHelp);
    bar->addStretch(1);
    bar->addWidget(bbBack);
    bar->addWidget(bbNext);
    bar->addWidget(bbCancel);
    root->addWidget(JDGradientPanel1);
    connect(bbNext, &QPushButton::clicked, this, &TfmBaseWizard::NextClick);
    connect(bbBack, &QPushButton::clicked, this, &TfmBaseWizard::BackClick);
    connect(bbHelp, &QPushButton::clicked, this, &TfmBaseWizard::HelpClick);
    // Cancel goes through the overridden done, which may ask the user for confirmation.
    connect(bbCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    FinishCreation();
}

TfmBaseWizard::~TfmBaseWizard()
{
    try {
        // Deletes the step labels while their parent panels still exist.
        FreeStepImages();
        HideConnectionSplash();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TfmBaseWizard.Destroy()"));
    }
}

// Lays out page as a top bar holding a 33-pixel icon and a bold caption at 1.2 times the font
// size, followed by stretch. The caption label is handed back through caption.
TJDGradientPanel* TfmBaseWizard::makeTopBar(QWidget* page, QLabel** caption, const QString& text)
{
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    auto* top = new TJDGradientPanel(page);
    top->setFixedHeight(41);
    top->SetBevelOuter(bvNone);
    top->SetColor(palette().color(QPalette::Base));
    top->BkGround()->SetBeginColor(palette().color(QPalette::Base));
    top->BkGround()->SetEndColor(palette().color(QPalette::Base));
    top->BkGround()->SetForceFill(true);
    auto* h = new QHBoxLayout(top);
    h->setContentsMargins(8, 4, 8, 4);
    auto* image = new QLabel(top);
    image->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(33, 33));
    *caption = new QLabel(text, top);
    QFont f = (*caption)->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    (*caption)->setFont(f);
    h->addWidget(image);
    h->addWidget(*caption, 1);
    l->addWidget(top);
    l->addStretch(1);
    return top;
}

int TfmBaseWizard::AddPage(QWidget* page)
{
    // Returns the index of the new page. With only the two built-in pages, the first AddPage
    // returns 1 and the finish page moves to index 2.
    return pcWizardMain->insertWidget(pcWizardMain->indexOf(tsFinish), page);
}

int TfmBaseWizard::PageCount() const
{
    return pcWizardMain->count();
}

int TfmBaseWizard::ActivePageIndex() const
{
    return pcWizardMain->currentIndex();
}

QWidget* TfmBaseWizard::ActivePage() const
{
    return pcWizardMain->currentWidget();
}

void TfmBaseWizard::SetActivePageIndex(int index)
{
    // An out-of-range index changes nothing, the buttons included.
    if (index < 0 || index >= pcWizardMain->count())
        return;
    pcWizardMain->setCurrentIndex(index);
    UpdateWizardButtons();
}

bool TfmBaseWizard::InitWizard()
{
    try {
        // Resets the flags, the cancel permission and both one-shot targets, so a wizard run again
        // starts fresh on page 0.
        nextEnabled_ = backEnabled_ = cancelAllowed_ = true;
        nextPage_ = backPage_ = -1;
        SetTabsVisible(false);
        SetActivePageIndex(0);
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TfmBaseWizard.InitWizard()"));
        return false;
    }
}

bool TfmBaseWizard::RunWizard()
{
    bool r = false;
    try {
        FormLoaded();
        r = InitWizard();
        if (r)
            r = exec() == QDialog::Accepted;
        if (r)
            r = FinishWizard();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TfmBaseWizard.RunWizard()"));
        r = false;
    } catch (...) {
        r = false;
    }
    // This runs on every path, including after an exception or a cancel.
    RestoreApplication();
    return r;
}

void TfmBaseWizard::SetNextEnabled(bool on)
{
    nextEnabled_ = on;
    bbNext->setEnabled(on);
}

void TfmBaseWizard::SetBackEnabled(bool on)
{
    backEnabled_ = on;
    // Back stays disabled on the first page, whatever on says.
    bbBack->setEnabled(on && ActivePageIndex() > 0);
}

void TfmBaseWizard::UpdateWizardButtons()
{
    // The flags are reset before the hook runs, so a subclass has to clear a flag on every call to
    // keep its button disabled.
    nextEnabled_ = backEnabled_ = true;
    UpdateWizardActions();
    const int page = ActivePageIndex();
    const bool last = page == PageCount() - 1;
    // Cancel is disabled on the last page, which is the finish page unless pages were inserted
    // after it.
    bbCancel->setEnabled(!last && cancelAllowed_);
    bbNext->setEnabled(nextEnabled_);
    bbNext->setText(Texts().GetConstant(ActivePage() == tsFinish ? QStringLiteral("WizardButtonFinish")
                                                               : QStringLiteral("WizardButtonNext")));
    bbBack->setEnabled(backEnabled_ && page > 0);
    bbBack->setText(Texts().GetConstant(QStringLiteral("WizardButtonBack")));
}

void TfmBaseWizard::NextClick()
{
    // The enabled check matters because NextClick can also be called directly, not only by the
    // button.
    if (!bbNext->isEnabled())
        return;
    if (ActivePage() == tsFinish) {
        done(QDialog::Accepted);
        return;
    }
    // A target set with SetNextPageIndex is used once and cleared before the move. An out-of-range
    // target leaves the page unchanged, but PageChanged still fires.
    const int target = nextPage_ != -1 ? nextPage_ : ActivePageIndex() + 1;
    nextPage_ = -1;
    SetActivePageIndex(target);
    emit PageChanged(ActivePageIndex());
}

void TfmBaseWizard::BackClick()
{
    if (ActivePage() == tsWelcome || !bbBack->isEnabled())
        return;
    const int target = backPage_ != -1 ? backPage_ : ActivePageIndex() - 1;
    SetActivePageIndex(target);
    emit PageChanged(ActivePageIndex());
    // The target is cleared only after PageChanged, so a back target set by a PageChanged handler
    // is discarded.
    backPage_ = -1;
}

void TfmBaseWizard::HelpClick()
{
    Bookkeeping().OpenHelp(HelpKeyword, false);
}

void TfmBaseWizard::ShowProgress(QWidget* panel, int current, int count)
{
    try {
        FreeStepImages();
        if (!panel)
            return;
        // The images are centred vertically, and t doubles as the right margin. For a
        // 41-pixel-high panel t is 12, so on a 600-pixel-wide panel image 0 sits at x 572 and
        // image 1 at 551.
        const int t = (panel->height() - stepAll_.height()) / 2;
        const int g = 5;
        for (int k = 0; k < count; ++k) {
            auto* image = new QLabel(panel);
            image->setObjectName(QStringLiteral("StepImage%1").arg(k));
            // Images run from right to left, so current counts from the left: with count 4 and
            // current 1, the highlighted image is k = 3, the leftmost one.
            image->setPixmap(k == count - current ? stepActive_ : stepAll_);
            image->setProperty("blActiveStep", k == count - current);
            image->resize(stepAll_.size());
            image->move(panel->width() - t - stepAll_.width() - k * (g + stepAll_.width()), t);
            image->show();
            stepImages_ << image;
        }
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TfmBaseWizard.ShowProgress()"));
    }
}

void TfmBaseWizard::FreeStepImages()
{
    qDeleteAll(stepImages_);
    stepImages_.clear();
}

bool TfmBaseWizard::confirmClose()
{
    if (ActivePageIndex() == PageCount() - 1)
        return true;
    return NeedConfirmation(Texts().GetConstant(QStringLiteral("cvDoYouWantCloseWizard")), false);
}

void TfmBaseWizard::done(int r)
{
    // Only results other than Accepted are confirmed; Escape and the window's close button reach
    // this point through reject as well.
    if (r != QDialog::Accepted && !confirmClose())
        return;
    QDialog::done(r);
}

void TfmBaseWizard::showEvent(QShowEvent* e)
{
    TBookkeptDialog::showEvent(e);
    // Spontaneous show events, such as restoring a minimised window, leave the buttons alone.
    if (!e->spontaneous())
        UpdateWizardButtons();
}
