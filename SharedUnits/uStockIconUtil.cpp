/*
 * Maps the stock icon identifiers onto the standard pixmaps of the current Qt style and renders
 * them into images. GetStockIcon is the one lookup; the bitmap and shield routines build on it,
 * and PixelSize turns the size code into the style's pixel size. Without an application style
 * every lookup gives a null icon.
 */
#include "uStockIconUtil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "uExceptions.h"
#include "uSharedConstants.h"

int TStockIcon::PixelSize(int size)
{
    QStyle* st = QApplication::style();
    switch (size) {
    // Size codes 0, 1 and 2 read the style's large, small and icon-view metrics; without a style
    // the fixed sizes 32, 16 and 32 pixels are used.
    case 0: return st ? st->pixelMetric(QStyle::PM_LargeIconSize) : 32;
    case 1: return st ? st->pixelMetric(QStyle::PM_SmallIconSize) : 16;
    case 2: return st ? st->pixelMetric(QStyle::PM_IconViewIconSize) : 32;
    default: break;
    }
    // Any other size code gives 0, which GetStockIconBitmap takes as no picture.
    return 0;
}

QIcon TStockIcon::GetStockIcon(int id, int size, bool linkOverlay, bool selected)
{
    Q_UNUSED(linkOverlay);
    Q_UNUSED(selected);
    // The identifier is checked before the size, so an out-of-range id raises even when the size
    // is invalid; the link-overlay and selected flags change nothing.
    if (id < 0 || id >= SIID_MAX_ICONS)
        throw Exception(GetSharedStringConstant(QStringLiteral("cvStockIconInvalid"),
                                                QStringLiteral("The stock icon identifier [%s] is invalid"))
                            .replace(QStringLiteral("%s"), QString::number(id)));
    if (size < 0 || size > 2)
        return QIcon();
    QStyle* st = QApplication::style();
    if (!st)
        return QIcon();
    QStyle::StandardPixmap sp;
    switch (id) {
    case SIID_DOCNOASSOC:
    case SIID_DOCASSOC: sp = QStyle::SP_FileIcon; break;
    case SIID_APPLICATION: sp = QStyle::SP_ComputerIcon; break;
    case SIID_FOLDER: sp = QStyle::SP_DirClosedIcon; break;
    case SIID_FOLDEROPEN: sp = QStyle::SP_DirOpenIcon; break;
    case SIID_DRIVEFIXED: sp = QStyle::SP_DriveHDIcon; break;
    case SIID_DRIVENET: sp = QStyle::SP_DriveNetIcon; break;
    case SIID_DRIVECD: sp = QStyle::SP_DriveCDIcon; break;
    case SIID_TRASH: sp = QStyle::SP_TrashIcon; break;
    case SIID_HELP: sp = QStyle::SP_MessageBoxQuestion; break;
    case SIID_WARNING: sp = QStyle::SP_MessageBoxWarning; break;
    case SIID_INFO: sp = QStyle::SP_MessageBoxInformation; break;
    case SIID_ERROR: sp = QStyle::SP_MessageBoxCritical; break;
    default: return QIcon(); // the desktop has no such icon (the shield among them)
    }
    return st->standardIcon(sp);
}

QImage TStockIcon::GetStockIconBitmap(int id, int size, bool linkOverlay, bool selected)
{
    const QIcon icon = GetStockIcon(id, size, linkOverlay, selected);
    const int px = PixelSize(size);
    if (icon.isNull() || px <= 0)
        return QImage();
    // A square image of the size code's pixel size, e.g. 16×16 for code 1 under a style reporting
    // 16, painted over opaque black.
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    icon.paint(&p, QRect(0, 0, px, px));
    return img;
}

void TStockIcon::SetShieldIcon(QList<QImage>& list, int index)
{
    if (index < 0 || index >= list.size())
        return;
    const QIcon shield = GetStockIcon(SIID_SHIELD, 1);
    if (shield.isNull())
        return;
    // The picture's width sets both sides of the new square; for w = 32 the original is drawn at
    // the top-left and the shield at (16, 16), 16 pixels a side.
    const int w = list[index].width();
    QImage img(w, w, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    p.drawImage(0, 0, list[index]);
    shield.paint(&p, QRect(w / 2, w / 2, w / 2, w / 2));
    // The painter is ended before the image is stored back into the list.
    p.end();
    list[index] = img;
}

void TStockIcon::SetButtonShield(QAbstractButton* button)
{
    if (!button)
        return;
    const QIcon shield = GetStockIcon(SIID_SHIELD, 1);
    if (!shield.isNull())
        button->setIcon(shield);
}
