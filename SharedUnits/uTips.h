#pragma once
// The tips window: one tip at a time, "Next Tip", and the "Show Tips On StartUp" box.
#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

class TfmTips : public QDialog {
    Q_OBJECT
public:
    explicit TfmTips(QWidget* parent = nullptr);

    // The loader called (with the window and the data) when the window needs tips.
    void SetOnClose(std::function<void(TfmTips*, void*)> loader, void* data);
    // Loads a tips file: one tip a line (a line may hold "\n" for a line break); blank lines
    // and lines starting with ";" are skipped. False when the file cannot be read.
    bool LoadTips(const QString& fileName);
    void SetTips(const QStringList& tips);
    // Shows the next tip (after the last, the first again).
    void bNextTipClick();
    void SetShowAtStartup(bool show);
    bool GetShowAtStartup() const;
    QString CurrentTip() const;
    int TipIndex() const { return index_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void EnsureTips();
    QStringList tips_;
    int index_ = -1;
    std::function<void(TfmTips*, void*)> loader_;
    void* loaderData_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* tip_ = nullptr;
    QCheckBox* showAtStartup_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* close_ = nullptr;
};
