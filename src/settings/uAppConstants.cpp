/*
 * Supplies the product's fixed names, registry paths and web addresses through one lazily created
 * constants object, plus shared lookup tables. The base class derives composite values from a few
 * virtual getters that a subclass overrides. The full name feeds the registry keys and the title,
 * while the site host, edition and product code feed every redirector address built by
 * BuildRedirectorURL. RegisterConstantsClass stores a factory that Constants() consults once, on
 * its first call, falling back to TConstants.
 */
#include "uAppConstants.h"

#include "uCobranding.h"

#include <mutex>

namespace uAppConstants_detail {

// path of the redirector page on the product site
constexpr char kRedirectorPath[] = "/redirect.php";

// A function-local static is constructed on first use, so a registration made from another
// translation unit's static initializer still finds it constructed.
TConstantsFactory& factory()
{
    static TConstantsFactory f;
    return f;
}

} // namespace uAppConstants_detail

// ---------------------------------------------------------------------------------------------
// TConstantsBase

TConstantsBase::~TConstantsBase() = default;

QString TConstantsBase::GetApplicationTitle() const
{
    const QString company = Cobranding()->CompanyName;
    // With co-branding name "X" and full name "C P", the title is "X & C P"; without a co-branding
    // name it is just the full name.
    return company.isEmpty() ? GetFullProductName() : company + QStringLiteral(" & ") + GetFullProductName();
}

QString TConstantsBase::GetFullProductName() const
{
    return GetCompanyName() + u' ' + GetProductName();
}

QString TConstantsBase::GetEditionName() const
{
    return QString();
}

QString TConstantsBase::GetCompanyName() const
{
    return QStringLiteral("Oruvane");
}

QString TConstantsBase::GetRegistryKey() const
{
    // With company "C" and product "P", the key is "\Software\C P". The settings keys append
    // "\Settings" or "\SettingsList" to it.
    return QStringLiteral("\\Software\\") + GetFullProductName();
}

QString TConstantsBase::GetSettingsRegistryKey() const
{
    return GetRegistryKey() + QStringLiteral("\\Settings");
}

QString TConstantsBase::GetSettingsListRegistryKey() const
{
    return GetRegistryKey() + QStringLiteral("\\SettingsList");
}

QString TConstantsBase::GetProductSiteURL() const
{
    return QStringLiteral("http://") + GetProductSiteHost();
}

QString TConstantsBase::BuildRedirectorURL(const QString& action, const QString& productCode,
                                           const QString& parentCode) const
{
    QString url = GetProductSiteURL() + GetEditionName() + QLatin1String(uAppConstants_detail::kRedirectorPath) +
                  QStringLiteral("?product_code=") + (productCode.isEmpty() ? GetProductCode() : productCode) +
                  QStringLiteral("&action=") + action;
    // The parent code is appended only when it is non-empty.
    if (!parentCode.isEmpty())
        url += QStringLiteral("&parent_product_code=") + parentCode;
    return url;
}

QString TConstantsBase::GetAddonPageURL(const QString& productCode) const
{
    // Add-on addresses name the add-on as the product and this product as its parent.
    return BuildRedirectorURL(QStringLiteral("get_addon_page"), productCode, GetProductCode());
}

QString TConstantsBase::GetAddonOrderURL(const QString& productCode) const
{
    return BuildRedirectorURL(QStringLiteral("get_addon_order"), productCode, GetProductCode());
}

QString TConstantsBase::GetBuyServiceURL() const
{
    return BuildRedirectorURL(QStringLiteral("get_buy_service"), QString());
}

QString TConstantsBase::GetAddonsInfoURL() const
{
    return BuildRedirectorURL(QStringLiteral("get_addons_info"), QString());
}

QString TConstantsBase::GetAdsURL() const
{
    return BuildRedirectorURL(QStringLiteral("get_ads"), QString());
}

QString TConstantsBase::GetCheckNewVersionURL() const
{
    return BuildRedirectorURL(QStringLiteral("check_new_version"), QString()) + QStringLiteral("&version=%s");
}

QString TConstantsBase::GetUpdateURL() const
{
    return BuildRedirectorURL(QStringLiteral("get_update"), QString()) + QStringLiteral("&version=%s");
}

QString TConstantsBase::GetContactSupportURL() const
{
    return BuildRedirectorURL(QStringLiteral("get_contact_support"), QString());
}

QString TConstantsBase::GetContactUsURL() const
{
    return BuildRedirectorURL(QStringLiteral("get_contact_us"), QString());
}

QString TConstantsBase::GetOrderPageURL() const
{
    return BuildRedirectorURL(QStringLiteral("get_order_page"), QString());
}

QString TConstantsBase::GetFaqTagURL(const QString& tag) const
{
    // The tag is appended exactly as given, after the action.
    return BuildRedirectorURL(QStringLiteral("get_faq_tag"), QString()) + QStringLiteral("&tag=") + tag;
}

QString TConstantsBase::GetHelpTagURL(const QString& tag) const
{
    return BuildRedirectorURL(QStringLiteral("get_help_tag"), QString()) + QStringLiteral("&tag=") + tag;
}

QString TConstantsBase::GetTroubleshooterURL() const
{
    return BuildRedirectorURL(QStringLiteral("get_troubleshooter"), QString()) + QStringLiteral("&page=%s");
}

QString TConstantsBase::GetHashParameter() const
{
    return QStringLiteral("&hash=%s");
}

// ---------------------------------------------------------------------------------------------
// TConstants

QString TConstants::GetApplicationTitle() const
{
    const QString company = Cobranding()->CompanyName;
    if (company.isEmpty())
        return GetFullProductName();
    // Unlike the base class, a co-branded title gains the edition suffix; without a company name
    // both give the full product name.
    return company + QStringLiteral(" & ") + GetFullProductName() + QStringLiteral(" Professional Edition");
}

QString TConstants::GetProductName() const
{
    return QStringLiteral("Brisklane for Magento");
}

QString TConstants::GetProductCode() const
{
    return QStringLiteral("brisklane");
}

QString TConstants::GetProtectedSectionName() const
{
    return QStringLiteral("CLSID\\{AFEF0C01-1C4F-4D50-B0B4-94C0E6DA38D7}\\InprocServer32");
}

QString TConstants::GetSocialPageURL() const
{
    return QStringLiteral("https://www.facebook.com/oruvane.brisklane");
}

QString TConstants::GetSocialAccountURL() const
{
    return QStringLiteral("https://twitter.com/oruvane");
}

QString TConstants::GetFeedbackServiceKey() const
{
    return QStringLiteral("9308d4bb61b2f2688c1f6a5010f13141");
}

QString TConstants::GetTranslationServiceKey() const
{
    return QStringLiteral("70d07246b1769128e491fcdb4e43e67d");
}

QString TConstants::GetTranslationServiceProject() const
{
    return QStringLiteral("oruvane-brisklane-for-magento");
}

QString TConstants::GetUsageStatisticsKey() const
{
    return QStringLiteral("3f0a8ff4ac0d6f7f481543c36876f2669a");
}

QString TConstants::GetApplicationMutexName() const
{
    return QStringLiteral("ORUVANE_BRISKLANE_FOR_MAGENTO");
}

QString TConstants::GetProductSiteHost() const
{
    return QStringLiteral("www.oruvane.com");
}

QString TConstants::GetFormStorageKey() const
{
    // Both layout keys sit under "Controls Layout" below the program's registry key.
    return GetRegistryKey() + QStringLiteral("\\Controls Layout\\FormStorage");
}

QString TConstants::GetGridLayoutKey() const
{
    return GetRegistryKey() + QStringLiteral("\\Controls Layout\\Grid");
}

// ---------------------------------------------------------------------------------------------
// Accessors and shared tables

void RegisterConstantsClass(TConstantsFactory factory)
{
    // Replaces any earlier factory. Once Constants() has run the instance already exists, so a
    // later registration changes nothing.
    uAppConstants_detail::factory() = std::move(factory);
}

TConstantsBase* Constants()
{
    static std::once_flag once;
    static std::unique_ptr<TConstantsBase> instance;
    // call_once creates the object exactly once, even when several threads make the first call
    // together. The object then lives until static destruction.
    std::call_once(once, [] {
        const TConstantsFactory& make = uAppConstants_detail::factory();
        if (make)
            instance = make();
        // A missing factory and a factory that returns nullptr both give a TConstants.
        if (!instance)
            instance = std::make_unique<TConstants>();
    });
    return instance.get();
}

TConstants* GetConstants()
{
    // Gives nullptr when the registered factory made a class not derived from TConstants.
    return dynamic_cast<TConstants*>(Constants());
}

const QStringList& ResultSetCommands()
{
    // Built and sorted case-insensitively once, on the first call; the static initialization is
    // thread-safe by the language rules.
    static const QStringList words = [] {
        QStringList w{QStringLiteral("SELECT"), QStringLiteral("EXPLAIN"), QStringLiteral("SHOW"),
                      QStringLiteral("DESC"), QStringLiteral("DESCRIBE"), QStringLiteral("CHECK"),
                      QStringLiteral("REPAIR"), QStringLiteral("HELP"), QStringLiteral("EXECUTE")};
        w.sort(Qt::CaseInsensitive);
        return w;
    }();
    return words;
}

// The entries are in display order, with DEFAULT_CHARSET first, not in order of their numeric
// values.
const TFontCharsetItem FontCharsets[19] = {
    {1, "DEFAULT_CHARSET"},
    {0, "ANSI_CHARSET (ANSI characters)"},
    {2, "SYMBOL_CHARSET (Standard symbol set)"},
    {77, "MAC_CHARSET (Macintosh characters)"},
    {128, "SHIFTJIS_CHARSET (Japanese shift-JIS characters)"},
    {129, "HANGEUL_CHARSET (Korean characters (Wansung))"},
    {130, "JOHAB_CHARSET (Korean characters (Johab))"},
    {134, "GB2312_CHARSET (Simplified Chinese characters (mainland china))"},
    {136, "CHINESEBIG5_CHARSET (Traditional Chinese characters (Taiwanese))"},
    {161, "GREEK_CHARSET (Greek characters)"},
    {162, "TURKISH_CHARSET (Turkish characters)"},
    {163, "VIETNAMESE_CHARSET (Vietnamese characters)"},
    {177, "HEBREW_CHARSET (Hebrew characters)"},
    {178, "ARABIC_CHARSET (Arabic characters)"},
    {186, "BALTIC_CHARSET (Baltic characters)"},
    {204, "RUSSIAN_CHARSET (Cyrillic characters)"},
    {222, "THAI_CHARSET (Thai characters)"},
    {238, "EASTEUROPE_CHARSET (Includes diacritical marks for eastern european countries)"},
    {255, "OEM_CHARSET (Depends on the codepage of the operating system)"},
};

// Empty until a window assigns it. Callers must test it before calling, since calling an empty
// std::function throws std::bad_function_call.
THelpEvent HelpHandler;
