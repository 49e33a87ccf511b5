#pragma once
// Counts the popup menus that are open: while one is open the "please wait" splash is not
// shown (it would steal the menu's grab) and the main window's drawing is not locked.
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QMenu;

class TdxPopupTrackState : public QObject {
    Q_OBJECT
public:
    static TdxPopupTrackState* Instance();

    // Starts counting the popup menus among the owner's children, and the owner itself when
    // it is a menu. A menu is counted once however often its form is hooked.
    void HookForm(QObject* owner);
    // Forgets the form's menus.
    void UnhookForm(QObject* form);
    int OpenCount() const { return count_; }
    bool IsHooked(const QMenu* menu) const;

private:
    struct Hook {
        QPointer<QMenu> menu;
        QMetaObject::Connection shown;
        QMetaObject::Connection hidden;
        bool open = false;
    };
    void HookMenu(QMenu* menu);
    QList<Hook> hooks_;
    int count_ = 0;
};
