/*
 * A dialog class that derives from TfmAddNewConfigurationDialog and declares only its own
 * constructor.
 */
#pragma once
#include "uAddNewConfigurationDialog.h"

class TfmEditExistConfigurationDialog : public TfmAddNewConfigurationDialog {
    Q_OBJECT
public:
    explicit TfmEditExistConfigurationDialog(QWidget* parent = nullptr);
};
