/*
 * Keeps one lazily created TdmControlsData holding the skin name, its colours and style sheet and
 * two callbacks, plus the free functions that give widget trees the shared look. Instance creates
 * the object on first call and parents it to the application when there is one. When the object is
 * destroyed the stored pointer is cleared, so a later call creates a fresh one.
 * ApplyCommonControlsStyle styles the widget tree first, restores the fonts of widgets marked
 * blKeepFont, and applies the skin last. SetRequiredLook keeps a field's own palette in a dynamic
 * property while the required colours are shown.
 */
#include "dmControlsData.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include "uMessageUtils.h"
#include "udxPopupTrackState.h"

namespace dmControlsData_detail {
// the system's inactive-caption gradient colour
const QColor kGradientInactiveCaption(215, 228, 242);
// Used only for the Base and Button roles; every other role of the field's palette stays as it
// was.
const QColor kRequiredBase(255, 228, 225);
// The single pointer lives in a function-local static; Instance fills it and the destroyed
// connection resets it to null.
TdmControlsData*& InstanceRef()
{
    static TdmControlsData* instance = nullptr;
    return instance;
}

// Recursive: the font family is set only when it differs and the widget is not marked blKeepFont.
// Children that are windows are not entered, so a dialog owned by a form keeps its look until it
// is styled itself.
void StyleTree(QWidget* w, const QString& family)
{
    if (!w->property("blKeepFont").toBool() && w->font().family() != family) {
        QFont f = w->font();
        f.setFamily(family);
        w->setFont(f);
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        // grids: no cell hints; alternating rows are left to the grid's owner
        view->setAttribute(Qt::WA_AlwaysShowToolTips, false);
        if (auto* table = qobject_cast<QTableView*>(view))
            table->horizontalHeader()->setHighlightSections(false);
    }
    // Goes through Instance, so styling creates the shared object if needed; an empty callback is
    // skipped. It runs after this widget's own settings and before its children.
    if (const auto& cb = TdmControlsData::Instance()->ControlCallback())
        cb(w);
    for (QObject* o : w->children()) {
        if (auto* child = qobject_cast<QWidget*>(o); child && !child->isWindow())
            StyleTree(child, family);
    }
}
} // namespace dmControlsData_detail

// The skin name starts empty, so both gradient getters return their defaults until SetSkin gives a
// name.
TdmControlsData::TdmControlsData()
    : gradientBegin_(Qt::white),
      gradientEnd_(dmControlsData_detail::kGradientInactiveCaption),
      headerBackground_(dmControlsData_detail::kGradientInactiveCaption)
{
    setObjectName(QStringLiteral("dmControlsData"));
}

TdmControlsData* TdmControlsData::Instance()
{
    auto& ref = dmControlsData_detail::InstanceRef();
    if (!ref) {
        ref = new TdmControlsData;
        // Without an application object the instance has no parent and lives until it is deleted.
        if (qApp)
            ref->setParent(qApp);
        QObject::connect(ref, &QObject::destroyed, [] { dmControlsData_detail::InstanceRef() = nullptr; });
    }
    return ref;
}

bool TdmControlsData::Exists()
{
    return dmControlsData_detail::InstanceRef() != nullptr;
}

QColor TdmControlsData::GetSkinGradientBeginColor() const
{
    // Falls back to white when there is no skin or the colour passed to SetSkin was invalid; for
    // example, SetSkin("Blue") with default colours still gives white.
    return SkinInUse() && gradientBegin_.isValid() ? gradientBegin_ : QColor(Qt::white);
}

QColor TdmControlsData::GetSkinGradientEndColor() const
{
    return SkinInUse() && gradientEnd_.isValid() ? gradientEnd_ : dmControlsData_detail::kGradientInactiveCaption;
}

void TdmControlsData::SetSkin(const QString& name, const QColor& gradientBegin, const QColor& gradientEnd,
                              const QColor& headerBackground, const QString& styleSheet)
{
    // A name of blanks becomes empty here, which counts as no skin and also drops the style sheet
    // below.
    skinName_ = name.trimmed();
    gradientBegin_ = gradientBegin;
    gradientEnd_ = gradientEnd;
    // An invalid header colour falls back to the caption colour even while a skin is in use.
    headerBackground_ = headerBackground.isValid() ? headerBackground : dmControlsData_detail::kGradientInactiveCaption;
    styleSheet_ = skinName_.isEmpty() ? QString() : styleSheet;
    // The state is complete before the name is stored and the signal is sent, so listeners read
    // the new values.
    SetMessageSkinInUse(SkinInUse());
    if (storeSkinName_)
        storeSkinName_(skinName_);
    emit SkinChanged();
}

QPalette TdmControlsData::CommonDialogLookAndFeel(const QWidget* control) const
{
    // With no control the application palette is the base.
    return control ? control->palette() : QApplication::palette();
}

QPalette TdmControlsData::CommonDialogLookAndFeelRequired(const QWidget* control) const
{
    QPalette pal = CommonDialogLookAndFeel(control);
    pal.setColor(QPalette::Base, dmControlsData_detail::kRequiredBase);
    pal.setColor(QPalette::Button, dmControlsData_detail::kRequiredBase);
    return pal;
}

QColor GetSkinGradientBeginColor()
{
    return TdmControlsData::Instance()->GetSkinGradientBeginColor();
}

QColor GetSkinGradientEndColor()
{
    return TdmControlsData::Instance()->GetSkinGradientEndColor();
}

QString CommonControlsFontFamily()
{
    // The substitution is registered once, on the first call, through the static initialiser.
    static const bool substituted = [] {
        QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
        return true;
    }();
    Q_UNUSED(substituted);
    return QStringLiteral("Tahoma");
}

void ApplyCommonControlsStyle(QWidget* root)
{
    if (!root)
        return;
    // editors that keep their font (SQL editors) would otherwise inherit the new one
    QList<QPair<QPointer<QWidget>, QFont>> kept;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->property("blKeepFont").toBool()) {
            QFont own = w->font();
            own.setFamily(own.family()); // an explicit font, not one inherited again
            kept.append({w, own});
        }
    }
    // Fonts set on ancestors would flow into the marked editors, so their saved fonts are set
    // again afterwards.
    dmControlsData_detail::StyleTree(root, CommonControlsFontFamily());
    for (const auto& k : kept) {
        if (k.first)
            k.first->setFont(k.second);
    }
    TdxPopupTrackState::Instance()->HookForm(root);
    ApplySkinToControl(root);
}

void ApplySkinToControl(QWidget* root)
{
    if (!root)
        return;
    TdmControlsData* data = TdmControlsData::Instance();
    // Only windows get the sheet, and it is set only when it differs from the one the window
    // already has.
    if (root->isWindow() && root->styleSheet() != data->SkinStyleSheet())
        root->setStyleSheet(data->SkinStyleSheet());
}

void SetRequiredLook(QWidget* control, bool required)
{
    // Nothing happens for no control or an unchanged state, so the saved palette is never
    // overwritten by the required one.
    if (!control || HasRequiredLook(control) == required)
        return;
    if (required) {
        control->setProperty("blNormalPalette", QVariant::fromValue(control->palette()));
        control->setPalette(TdmControlsData::Instance()->CommonDialogLookAndFeelRequired(control));
    } else {
        // Gives back the palette saved when the field was marked, then clears the saved copy.
        control->setPalette(control->property("blNormalPalette").value<QPalette>());
        control->setProperty("blNormalPalette", QVariant());
    }
    control->setProperty("blRequired", required);
}

bool HasRequiredLook(const QWidget* control)
{
    return control && control->property("blRequired").toBool();
}
