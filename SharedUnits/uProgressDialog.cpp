/*
 * Builds the small progress form and runs it for a caller that drives the bar and labels itself.
 * The constructor puts two hint labels, the bar and the Cancel button into the grid that
 * CreateProgressPanel returns, replaces the panel's icon with the start splash picture when the
 * host has one, centres the form and shows it. Cancel sets Canceled only after the user confirms,
 * and the caller polls that flag. Any show made by code resets Canceled, and a close is refused
 * while AllowClose is false.
 */
#include "uProgressDialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "JdGradientPanelUn.h"
#include "dmControlsData.h"
#include "uDialogBase.h"
#include "uExceptionLog.h"
#include "uHostObjects.h"
#include "uHostServices.h"
#include "uMessageUtils.h"
#include "uProgressDual.h"

TProgressForm::TProgressForm(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog)
    , texts_(QStringLiteral("csProgressForm"))
{
    setObjectName(QStringLiteral("ProgressForm"));
    LoadWindowTexts(texts_, QStringLiteral("ProgressForm"));
    setWindowTitle(texts_.GetConstant(QStringLiteral("Caption")));
    resize(522, 127);

    QGridLayout* g = nullptr;
    // CreateProgressPanel fills g and Image through its out-parameters, so g may only be used
    // after this call.
    pnlDialogBottom = CreateProgressPanel(this, &g, &Image);
    HintLabel = new QLabel(pnlDialogBottom);
    HintLabel->setObjectName(QStringLiteral("HintLabel"));
    HintLabel->setWordWrap(true);
    HintLabel1 = new QLabel(pnlDialogBottom);
    HintLabel1->setObjectName(QStringLiteral("HintLabel1"));
    ProgressBar = new QProgressBar(pnlDialogBottom);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedHeight(18);
    CancelBtn = new QPushButton(texts_.GetConstant(QStringLiteral("CancelBtn.Caption")), pnlDialogBottom);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setFixedSize(75, 25);
    connect(CancelBtn, &QPushButton::clicked, this, &TProgressForm::CancelBtnClick);
    g->addWidget(HintLabel, 0, 1);
    g->addWidget(ProgressBar, 1, 1);
    g->addWidget(HintLabel1, 2, 1);
    // The stretching empty row 3 keeps the Cancel button in row 4 at the bottom when the form is
    // taller than its content.
    g->setRowStretch(3, 1);
    g->addWidget(CancelBtn, 4, 1, Qt::AlignRight);

    // creation: closing allowed, nothing cancelled, the start splash's picture when there is one
    AllowClose = true;
    Canceled = false;
    HintLabel1->clear();
    try {
        // When the host or its picture is missing, the application icon that CreateProgressPanel
        // placed stays. The splash is scaled down to 32 x 32 with its aspect ratio kept.
        if (ICommonUtilsMethods* h = CommonUtilsMethods()) {
            const QImage picture = h->GetSplashPicture();
            if (!picture.isNull())
                Image->setPixmap(QPixmap::fromImage(picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        }
        ApplyCommonControlsStyle(this);
        ApplySkinToControl(this);
    } catch (const std::exception& e) {
        // A failure of the picture or styling is only logged, and the form is still centred and
        // shown.
        LogException(e, QStringLiteral("TProgressForm.FormCreate()"));
    }
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    show();
}

TProgressForm::~TProgressForm() = default;

void TProgressForm::CancelBtnClick()
{
    if (NeedConfirmation(GetSharedStringConstant(QStringLiteral("uUtils_NeedConfirmation_1"))))
        Canceled = true;
}

void TProgressForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Only a show made by code resets Canceled, including the one at the end of the constructor. A
    // spontaneous show from the window system keeps a cancel that is already pending.
    if (!e->spontaneous())
        Canceled = false;
}

void TProgressForm::closeEvent(QCloseEvent* e)
{
    // While AllowClose is false a close request is ignored, so the window cannot disappear while
    // the caller still uses its widgets.
    if (AllowClose)
        e->accept();
    else
        e->ignore();
}

void TProgressForm::reject()
{
    // Escape is the Cancel button; it never closes the form by itself
    if (CancelBtn->isVisible() && CancelBtn->isEnabled())
        CancelBtnClick();
}
