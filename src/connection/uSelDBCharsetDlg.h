#pragma once
// The default character set and collation of a database to be created. Index 0 ("Default")
// of either list means that none is given.
#include "uDialogBase.h"

#include <QPair>
#include <QVector>

class QComboBox;
class TMyConnection;

class TfmSelDBCharsetDialog : public TfmDialogBase {
    Q_OBJECT
public:
    // connection: the server whose collations are offered ("show collation;")
    explicit TfmSelDBCharsetDialog(TMyConnection* connection, QWidget* parent = nullptr);
    bool Initialize() override;
    void RefillCollationCB();

    QComboBox* CharsetCB = nullptr;
    QComboBox* CollationCB = nullptr;

private:
    TMyConnection* connection_;
    QVector<QPair<QString, QString>> collations_;   // (charset, collation) in the server's order
};
