/*
 * Reads a reseller's name, logo, web address and two flags from an XML file in a folder into the
 * fields of TCobranding, and places that logo on a QLabel. The constructor gives the folder a
 * trailing slash and then calls Load, which parses a cobranding root element and sets FileFound
 * and LogoFound. ShowLogo reads only those fields, so it depends on Load having run. A bad number
 * or an unopenable file raises a private exception that Load catches to mark the file as unread,
 * while any other standard exception is also logged. Cobranding() creates one shared instance on
 * first use.
 */
#include "uCobranding.h"

#include "uExceptionLog.h"
#include "uUtils.h"
#include "uUtilsWeb.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QXmlStreamReader>

#include <memory>
#include <mutex>

namespace uCobranding_detail {

// Signals a read failure that Load absorbs without logging, unlike other std::exception types,
// which it logs.
class ReadError : public std::exception {
public:
    const char* what() const noexcept override { return "co-branding file"; }
};

// Accepts "true" in any letter case, or any integer that is not zero. For example "TRUE" and "-1"
// give true, while "0", "false" and "yes" give false, because "yes" is not an integer.
bool readBool(const QString& text)
{
    const QString t = TrimStr(text);
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    return ok && n != 0;
}

// Unlike readBool, a malformed number is an error. " 12 " gives 12 after trimming, but "12px"
// throws ReadError, so Load treats the whole file as unread; values assigned before the throw stay
// in their fields.
int readInt(const QString& text)
{
    bool ok = false;
    const int v = TrimStr(text).toInt(&ok);
    if (!ok)
        throw ReadError();
    return v;
}

// Opens the company's address on a click of the logo.
class LogoClick : public QObject {
public:
    // The object name lets ShowLogo find and remove a filter left by an earlier call. Being the
    // parent, the label deletes this object along with itself.
    LogoClick(QObject* parent, const QString& url) : QObject(parent), url_(url)
    {
        setObjectName(QStringLiteral("cobrandingLogoClick"));
    }

protected:
    // A left-button release is consumed, so the label does no further handling of it; every other
    // event goes on to the base filter.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            OpenURL(url_);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString url_;
};

} // namespace uCobranding_detail

// Delegates to the folder constructor, so the folder is given its slash and loaded the same way.
TCobranding::TCobranding()
    : TCobranding(QCoreApplication::applicationDirPath() + QStringLiteral("/Cobranding/"))
{
}

// A non-empty folder without a trailing slash gets one, so Folder + file name forms a path. An
// empty folder stays empty, and names then resolve against the working directory.
TCobranding::TCobranding(const QString& folder) : Folder(folder)
{
    if (!Folder.isEmpty() && !Folder.endsWith(u'/'))
        Folder += u'/';
    Load();
}

void TCobranding::Load()
{
    const QString fileName = Folder + QStringLiteral("Cobranding.xml");
    // When the file is absent, every field keeps its default and FileFound stays false. LogoFound
    // is still computed below and comes out false, because LogoFileName is empty.
    if (QFileInfo::exists(fileName)) {
        try {
            QFile file(fileName);
            if (!file.open(QIODevice::ReadOnly))
                throw uCobranding_detail::ReadError();
            QXmlStreamReader xml(&file);
            // Only a root named cobranding is read. Any other root leaves the fields at their
            // defaults, yet still counts as found when the XML is well formed.
            if (xml.readNextStartElement() && xml.name() == QLatin1String("cobranding")) {
                while (xml.readNextStartElement()) {
                    const QStringView name = xml.name();
                    if (name == QLatin1String("company_name")) {
                        CompanyName = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    } else if (name == QLatin1String("company_logo")) {
                        // The logo's children are read one level deep. readElementText consumes
                        // each child, nested markup included, so the next readNextStartElement
                        // reaches its sibling. Unknown children are read and ignored.
                        while (xml.readNextStartElement()) {
                            const QStringView item = xml.name();
                            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                            if (item == QLatin1String("file_name"))
                                LogoFileName = text;
                            else if (item == QLatin1String("position_x"))
                                LogoLeft = uCobranding_detail::readInt(text);
                            else if (item == QLatin1String("position_y"))
                                LogoTop = uCobranding_detail::readInt(text);
                            else if (item == QLatin1String("size_width"))
                                LogoWidth = uCobranding_detail::readInt(text);
                            else if (item == QLatin1String("size_height"))
                                LogoHeight = uCobranding_detail::readInt(text);
                        }
                    } else if (name == QLatin1String("company_url")) {
                        const QString url = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                        // An address that IsEmptyStr accepts is kept as read, so ShowLogo installs
                        // no click handler for it; any other address is normalized first.
                        CompanyURL = IsEmptyStr(url) ? url : NormalizeURL(url);
                    } else if (name == QLatin1String("disable_banner")) {
                        DisableBanner = uCobranding_detail::readBool(xml.readElementText(QXmlStreamReader::IncludeChildElements));
                    } else if (name == QLatin1String("hide_manager_url")) {
                        HideProductLink = uCobranding_detail::readBool(xml.readElementText(QXmlStreamReader::IncludeChildElements));
                    } else {
                        // Unknown top-level elements are skipped whole, children included, so
                        // known elements that follow are still found.
                        xml.skipCurrentElement();
                    }
                }
            }
            // a broken document is a read error, whatever was read before it
            if (xml.hasError())
                throw uCobranding_detail::ReadError();
            FileFound = true;
        } catch (const uCobranding_detail::ReadError&) {
            // Values parsed before the failure stay in their fields; only FileFound reports the
            // failure.
            FileFound = false;
        } catch (const std::exception& e) {
            FileFound = false;
            LogException(e, QStringLiteral("TCobranding.Create()"));
        }
    }
    // This runs even after a failed read, so a logo name read before the error can still make the
    // logo show if that file exists.
    LogoFound = !LogoFileName.isEmpty() && QFileInfo(GetLogoFileName()).isFile();
}

QString TCobranding::GetLogoFileName() const
{
    return Folder + LogoFileName;
}

void TCobranding::ShowLogo(QLabel* image) const
{
    if (!image)
        return;
    // A null label is ignored. Otherwise the label is hidden unless a logo was found.
    image->setVisible(LogoFound);
    if (!LogoFound)
        return;
    image->setAutoFillBackground(false);
    image->setAttribute(Qt::WA_TranslucentBackground);
    image->setScaledContents(true);
    image->setPixmap(QPixmap(GetLogoFileName()));
    // The geometry is changed only when the file gave all four values in range. The -1 defaults
    // leave the label where its form placed it.
    if (LogoLeft >= 0 && LogoTop >= 0 && LogoWidth > 0 && LogoHeight > 0)
        image->setGeometry(LogoLeft, LogoTop, LogoWidth, LogoHeight);
    // Removes filters installed by earlier calls, so calling ShowLogo twice does not open the
    // address twice on one click.
    for (QObject* old : image->findChildren<QObject*>(QStringLiteral("cobrandingLogoClick"), Qt::FindDirectChildrenOnly)) {
        image->removeEventFilter(old);
        delete old;
    }
    if (!IsEmptyStr(CompanyURL)) {
        // The label becomes the filter's parent and owns it from then on.
        image->installEventFilter(new uCobranding_detail::LogoClick(image, CompanyURL));
        image->setCursor(Qt::PointingHandCursor);
    } else {
        image->unsetCursor();
    }
}

TCobranding* Cobranding()
{
    static std::once_flag once;
    static std::unique_ptr<TCobranding> instance;
    // std::call_once runs the constructor exactly once, even when several threads make the first
    // call at the same moment. The instance lives until static destruction.
    std::call_once(once, [] { instance = std::make_unique<TCobranding>(); });
    return instance.get();
}
