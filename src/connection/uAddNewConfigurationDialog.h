/*
 * A dialog in which the user types a store configuration's name. The name can be preset, is read
 * back trimmed, and passes through the overridden done() on closing. A protected constructor lets
 * subclasses give another window name.
 */
#pragma once
// The name of a new store configuration; TfmEditExistConfigurationDialog renames one.
#include "uDialogBase.h"

class QLineEdit;
class QLabel;
class TInvalidChars;

class TfmAddNewConfigurationDialog : public TfmDialogBase {
    Q_OBJECT
public:
    explicit TfmAddNewConfigurationDialog(QWidget* parent = nullptr);
    ~TfmAddNewConfigurationDialog() override;
    // the trimmed name
    QString ConfigurationName() const;
    void SetConfigurationName(const QString& name);
    void done(int result) override;

    QLineEdit* beNewConnectionName = nullptr;
    QLabel* lbNewConnectionName = nullptr;

protected:
    TfmAddNewConfigurationDialog(const QString& windowName, QWidget* parent);

private:
    void build();
    TInvalidChars* guard_ = nullptr;
};
