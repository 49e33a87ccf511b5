#pragma once
// Stock icons of the desktop for buttons and icon lists. Linux desktops have no elevation
// shield: the shield routines find no icon and leave their targets unchanged.
#include <QIcon>
#include <QImage>
#include <QList>

class QAbstractButton;

enum : int {
    SIID_DOCNOASSOC = 0, SIID_DOCASSOC = 1, SIID_APPLICATION = 2, SIID_FOLDER = 3, SIID_FOLDEROPEN = 4,
    SIID_DRIVEFIXED = 8, SIID_DRIVENET = 9, SIID_DRIVECD = 11, SIID_TRASH = 31, SIID_FIND = 22, SIID_HELP = 23,
    SIID_SHIELD = 77, SIID_WARNING = 78, SIID_INFO = 79, SIID_ERROR = 80, SIID_DELETE = 84,
    SIID_MAX_ICONS = 181
};

class TStockIcon {
public:
    // size: 0 large, 1 small, 2 shell size. An invalid id raises Exception; an icon the
    // desktop does not have gives a null icon.
    static QIcon GetStockIcon(int id, int size, bool linkOverlay = false, bool selected = false);
    // The icon on black, at its size (null when there is none).
    static QImage GetStockIconBitmap(int id, int size, bool linkOverlay = false, bool selected = false);
    // Puts the shield into the lower-right quarter of the picture at index.
    static void SetShieldIcon(QList<QImage>& list, int index);
    static void SetButtonShield(QAbstractButton* button);
    static int PixelSize(int size);
};
