#pragma once
// The shared look of the program's windows: the font and grid options every form gets, the
// skin colours, the look of a required field left empty, and the hook of bar popup menus.
#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>

#include <functional>

class QWidget;

class TdmControlsData : public QObject {
    Q_OBJECT
public:
    // The one shared controls object, created on first use.
    static TdmControlsData* Instance();
    // Whether it has been created (the splash asks before it uses the header colour).
    static bool Exists();

    // The current skin's gradient colours (white and the inactive-caption gradient colour
    // without a skin).
    QColor GetSkinGradientBeginColor() const;
    QColor GetSkinGradientEndColor() const;
    // Background of headers and of the "please wait" splash.
    QColor HeaderBackgroundColor() const { return headerBackground_; }

    // A skin: a name, its colours and an optional style sheet; an empty name removes it.
    // Sets the skin-in-use flag of the message routines and stores the name (SkinName).
    void SetSkin(const QString& name, const QColor& gradientBegin = QColor(), const QColor& gradientEnd = QColor(),
                 const QColor& headerBackground = QColor(), const QString& styleSheet = QString());
    QString SkinName() const { return skinName_; }
    bool SkinInUse() const { return !skinName_.isEmpty(); }
    // Where the skin name is stored (the settings store installs itself; in memory until then).
    void SetSkinNameStore(std::function<void(const QString&)> store) { storeSkinName_ = std::move(store); }

    // A routine run for every control that ApplyCommonControlsStyle styles.
    void SetControlCallback(std::function<void(QWidget*)> callback) { controlCallback_ = std::move(callback); }
    const std::function<void(QWidget*)>& ControlCallback() const { return controlCallback_; }
    const QString& SkinStyleSheet() const { return styleSheet_; }

    // The normal look of a dialog's field and the look of a required field left empty or invalid.
    QPalette CommonDialogLookAndFeel(const QWidget* control) const;
    QPalette CommonDialogLookAndFeelRequired(const QWidget* control) const;

signals:
    void SkinChanged();

private:
    TdmControlsData();
    QString skinName_;
    QColor gradientBegin_;
    QColor gradientEnd_;
    QColor headerBackground_;
    QString styleSheet_;
    std::function<void(const QString&)> storeSkinName_;
    std::function<void(QWidget*)> controlCallback_;
};

QColor GetSkinGradientBeginColor();
QColor GetSkinGradientEndColor();

// The font family of every window; fonts the system lacks fall back to the nearest one.
QString CommonControlsFontFamily();
// Applies the shared look to a form, frame or control and everything on it: the font (SQL
// editors, marked with the property "blKeepFont", keep theirs), grid options, popup-menu
// tracking, the per-control callback, then the skin.
void ApplyCommonControlsStyle(QWidget* root);
void ApplySkinToControl(QWidget* root);
// Marks a field as required-and-empty (or invalid) or gives it its normal look back.
void SetRequiredLook(QWidget* control, bool required);
bool HasRequiredLook(const QWidget* control);
