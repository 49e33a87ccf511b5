/*
 * Embeds a frame into a host widget and keeps it refreshed and sized. The constructor registers a
 * notify callback that calls Refresh on the frame, and the destructor removes it. CreateBaseFrame
 * reparents the frame, numbers its name, raises the host's minimum size and adds the frame to the
 * host's layout. It then refreshes, styles and skins the frame and sizes the host. Sizing runs
 * again once, queued after the first paint.
 */
#include "uCustomBaseFrame.h"

#include <QLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "dmControlsData.h"
#include "uExceptionLog.h"
#include "uShellServices.h"

namespace uCustomBaseFrame_detail {
void RefreshHandler(QObject* sender)
{
    // Notifications from anything other than a TCustomBaseFrame are ignored.
    if (auto* f = qobject_cast<TCustomBaseFrame*>(sender))
        f->Refresh();
}
} // namespace uCustomBaseFrame_detail

TCustomBaseFrame::TCustomBaseFrame(const QString& name, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(name);
    setProperty("blBaseFrame", true);
    RegisterNotifyMethod(&uCustomBaseFrame_detail::RefreshHandler, this);
}

TCustomBaseFrame::~TCustomBaseFrame()
{
    // Pairs with the registration in the constructor, using the same handler and the same object.
    UnregisterNotifyMethod(&uCustomBaseFrame_detail::RefreshHandler, this);
}

void TCustomBaseFrame::CreateBaseFrame(TCustomBaseFrame* frame, QWidget* host)
{
    if (!frame || !host)
        return;
    try {
        const QString base = frame->objectName();
        // Counts every widget in the whole window whose class name matches, excluding the frame
        // itself. With two such frames already present, n is 2 and the new name is the base name
        // followed by "3".
        int n = 0;
        for (QWidget* w : host->window()->findChildren<QWidget*>())
            if (w != frame && QString::fromLatin1(w->metaObject()->className()) ==
                                  QString::fromLatin1(frame->metaObject()->className()))
                ++n;
        frame->setParent(host);
        frame->setObjectName(base + QString::number(n + 1));
        // The host's minimums only grow. A host minimum height of 100 and a frame minimum of 150
        // give 150, while a frame minimum of 0 leaves the host unchanged.
        if (frame->minimumHeight() > 0)
            host->setMinimumHeight(std::max(host->minimumHeight(), frame->minimumHeight()));
        if (frame->minimumWidth() > 0)
            host->setMinimumWidth(std::max(host->minimumWidth(), frame->minimumWidth()));
        frame->AlignToParent();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TCustomBaseFrame.CreateBaseFrame()"));
    }
    // A separate try block, so Refresh and styling still run when placement throws.
    try {
        frame->Refresh();
        ApplyCommonControlsStyle(frame);
        ApplySkinToControl(frame);
        // Sizing comes last, so it reads the layout's size hint after Refresh and the styling
        // calls.
        frame->CalculateParentSize();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TCustomBaseFrame.CreateBaseFrame_1()"));
    }
}

void TCustomBaseFrame::AlignToParent()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    QLayout* l = host->layout();
    // A host without a layout gets a zero-margin vertical layout, which the host owns. Otherwise
    // the frame is appended to whatever layout the host already has.
    if (!l) {
        l = new QVBoxLayout(host);
        l->setContentsMargins(0, 0, 0, 0);
    }
    l->addWidget(this);
    show();
}

void TCustomBaseFrame::CalculateParentSize()
{
    try {
        QWidget* host = parentWidget();
        if (!host || !layout())
            return;
        // a host that a layout of its own parent sizes is never resized here
        if (host->parentWidget() && host->parentWidget()->layout() &&
            host->parentWidget()->layout()->indexOf(host) >= 0)
            return;
        const QSize need = layout()->sizeHint();
        // Height and width are applied separately, each only above 6. A hint of 5 by 300 leaves
        // the height alone and sets the width to 300.
        if (need.height() > 6)
            host->resize(host->width(), need.height());
        if (need.width() > 6)
            host->resize(need.width(), host->height());
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TCustomBaseFrame.CalculateParentSize()"));
    }
}

// Base hooks do nothing; subclasses override them to read and write their own values.
void TCustomBaseFrame::RestoreFormStorage(TRegistryStore&, const QString&) {}
void TCustomBaseFrame::SaveFormStorage(TRegistryStore&, const QString&) {}

void TCustomBaseFrame::RestoreFormStorageOf(QWidget* form, TRegistryStore& storage, const QString& key)
{
    // findChildren searches recursively, so nested frames are included. Every frame receives the
    // same storage and key.
    for (TCustomBaseFrame* f : form->findChildren<TCustomBaseFrame*>())
        f->RestoreFormStorage(storage, key);
}

void TCustomBaseFrame::SaveFormStorageOf(QWidget* form, TRegistryStore& storage, const QString& key)
{
    for (TCustomBaseFrame* f : form->findChildren<TCustomBaseFrame*>())
        f->SaveFormStorage(storage, key);
}

void TCustomBaseFrame::paintEvent(QPaintEvent* e)
{
    QWidget::paintEvent(e);
    // Runs only on the first paint. The zero-delay single shot queues the sizing to the event loop
    // after this paint, once for the frame's lifetime.
    if (firstPaint_) {
        firstPaint_ = false;
        QTimer::singleShot(0, this, &TCustomBaseFrame::CalculateParentSize);
    }
}
