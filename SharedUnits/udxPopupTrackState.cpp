/*
 * Keeps one application-wide TdxPopupTrackState that counts how many hooked QMenus are currently
 * shown. HookMenu connects each menu's aboutToShow, aboutToHide and destroyed signals to lambdas
 * that flip that menu's Hook.open flag and adjust count_, so each menu adds at most one to the
 * count. UnhookForm drops the hooks of every menu under a form and takes back the count of the
 * open ones.
 */
#include "udxPopupTrackState.h"

#include <QCoreApplication>
#include <QMenu>

TdxPopupTrackState* TdxPopupTrackState::Instance()
{
    // A QPointer is used because the application deletes the instance as its child; the next call
    // then builds a new one instead of returning a dangling pointer.
    static QPointer<TdxPopupTrackState> instance;
    if (!instance) {
        instance = new TdxPopupTrackState;
        if (QCoreApplication::instance())
            instance->setParent(QCoreApplication::instance());
    }
    return instance;
}

bool TdxPopupTrackState::IsHooked(const QMenu* menu) const
{
    for (const Hook& h : hooks_) {
        if (h.menu == menu)
            return true;
    }
    return false;
}

void TdxPopupTrackState::HookMenu(QMenu* menu)
{
    if (!menu || IsHooked(menu))
        return;
    Hook h;
    h.menu = menu;
    h.shown = connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (Hook& x : hooks_) {
            // The open flag keeps a second aboutToShow without a hide from counting twice.
            if (x.menu == menu && !x.open) {
                x.open = true;
                ++count_;
            }
        }
    });
    h.hidden = connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        for (Hook& x : hooks_) {
            if (x.menu == menu && x.open) {
                x.open = false;
                --count_;
            }
        }
    });
    // a menu destroyed while open no longer counts
    connect(menu, &QObject::destroyed, this, [this, menu] {
        // By the time of destroyed, the QPointer may already read null, so null entries are
        // removed too. The loop runs backwards so that removeAt keeps the remaining indices valid.
        for (qsizetype i = hooks_.size() - 1; i >= 0; --i) {
            if (hooks_[i].menu.isNull() || hooks_[i].menu == menu) {
                if (hooks_[i].open)
                    --count_;
                hooks_.removeAt(i);
            }
        }
    });
    hooks_.append(h);
}

void TdxPopupTrackState::HookForm(QObject* owner)
{
    if (!owner)
        return;
    if (auto* menu = qobject_cast<QMenu*>(owner))
        HookMenu(menu);
    for (QMenu* menu : owner->findChildren<QMenu*>())
        HookMenu(menu);
}

void TdxPopupTrackState::UnhookForm(QObject* form)
{
    if (!form)
        return;
    for (qsizetype i = hooks_.size() - 1; i >= 0; --i) {
        QMenu* menu = hooks_[i].menu;
        bool below = false;
        // Walks up the parent chain, so menus nested at any depth under the form match.
        for (QObject* o = menu; o && !below; o = o->parent())
            below = o == form;
        if (!menu || below) {
            disconnect(hooks_[i].shown);
            disconnect(hooks_[i].hidden);
            if (hooks_[i].open)
                --count_;
            hooks_.removeAt(i);
        }
    }
}
