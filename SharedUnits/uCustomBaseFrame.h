#pragma once
// The base of embedded frames (settings pages, wizard parts, choosers): created onto a host
// widget, it takes the host's place and size, gets a name unique among its siblings of the
// same class ("frFiles1", "frFiles2"), re-reads its data in Refresh and may keep values in
// the window's placement storage.
#include <QWidget>

class TRegistryStore;

class TCustomBaseFrame : public QWidget {
    Q_OBJECT
public:
    // a frame on the host: the host's caption-less place, the frame filling it
    static void CreateBaseFrame(TCustomBaseFrame* frame, QWidget* host);
    explicit TCustomBaseFrame(const QString& name, QWidget* parent = nullptr);
    ~TCustomBaseFrame() override;

    virtual void AlignToParent();
    virtual void Refresh() {}
    // sizes an unaligned host to what the frame's layout needs (more than 6 pixels)
    void CalculateParentSize();
    // values kept in the window's placement storage; base: nothing
    virtual void RestoreFormStorage(TRegistryStore& storage, const QString& key);
    virtual void SaveFormStorage(TRegistryStore& storage, const QString& key);
    // every frame of the window, depth first
    static void RestoreFormStorageOf(QWidget* form, TRegistryStore& storage, const QString& key);
    static void SaveFormStorageOf(QWidget* form, TRegistryStore& storage, const QString& key);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool firstPaint_ = true;
};
