#pragma once
// The product's fixed texts (names, registry paths, web-action addresses, keys of outside
// services) behind the virtual getters of one constants object, so that a sibling product
// built on the same code changes only the subclass; and a few shared tables.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TConstantsBase {
public:
    virtual ~TConstantsBase();

    // The full product name; with a co-branding company name that name, " & " and the full
    // product name.
    virtual QString GetApplicationTitle() const;
    // GetCompanyName(), a blank and GetProductName().
    virtual QString GetFullProductName() const;
    virtual QString GetEditionName() const;
    virtual QString GetProductName() const = 0;
    // The product's identifier on the maker's web site.
    virtual QString GetProductCode() const = 0;
    // The section of the enciphered ini file that holds protected data.
    virtual QString GetProtectedSectionName() const = 0;
    virtual QString GetSocialPageURL() const = 0;
    virtual QString GetSocialAccountURL() const = 0;
    virtual QString GetFeedbackServiceKey() const = 0;
    virtual QString GetTranslationServiceKey() const = 0;
    virtual QString GetTranslationServiceProject() const = 0;
    virtual QString GetUsageStatisticsKey() const = 0;
    // The name of the single-instance lock.
    virtual QString GetApplicationMutexName() const = 0;
    virtual QString GetProductSiteHost() const = 0;

    QString GetCompanyName() const;
    // "\Software\" + GetFullProductName(): the program's key in the user's registry store.
    QString GetRegistryKey() const;
    QString GetSettingsRegistryKey() const;
    QString GetSettingsListRegistryKey() const;
    // "http://" + GetProductSiteHost().
    QString GetProductSiteURL() const;

    // The address of a web action on the product site's redirector page; an empty
    // productCode means this product.
    QString BuildRedirectorURL(const QString& action, const QString& productCode,
                               const QString& parentCode = QString()) const;
    QString GetAddonPageURL(const QString& productCode) const;
    QString GetAddonOrderURL(const QString& productCode) const;
    QString GetBuyServiceURL() const;
    QString GetAddonsInfoURL() const;
    QString GetAdsURL() const;
    // These carry a "%s" that the caller fills (version, page).
    QString GetCheckNewVersionURL() const;
    QString GetUpdateURL() const;
    QString GetContactSupportURL() const;
    QString GetContactUsURL() const;
    QString GetOrderPageURL() const;
    QString GetFaqTagURL(const QString& tag) const;
    QString GetHelpTagURL(const QString& tag) const;
    QString GetTroubleshooterURL() const;
    QString GetHashParameter() const;
};

class TConstants : public TConstantsBase {
public:
    // With a co-branding company name: that name, " & ", the full product name and
    // " Professional Edition"; otherwise the full product name.
    QString GetApplicationTitle() const override;
    QString GetProductName() const override;
    QString GetProductCode() const override;
    QString GetProtectedSectionName() const override;
    QString GetSocialPageURL() const override;
    QString GetSocialAccountURL() const override;
    QString GetFeedbackServiceKey() const override;
    QString GetTranslationServiceKey() const override;
    QString GetTranslationServiceProject() const override;
    QString GetUsageStatisticsKey() const override;
    QString GetApplicationMutexName() const override;
    QString GetProductSiteHost() const override;

    // Saved window positions and grid layouts.
    QString GetFormStorageKey() const;
    QString GetGridLayoutKey() const;
};

using TConstantsFactory = std::function<std::unique_ptr<TConstantsBase>()>;
// Makes factory the maker of the constants object; call before the first Constants().
// Without a call the object is a TConstants.
void RegisterConstantsClass(TConstantsFactory factory);
// The one constants object, made on the first call; lives until the program ends.
TConstantsBase* Constants();
// The same object as this program's TConstants (nullptr when another class was registered).
TConstants* GetConstants();

// The first words of statements that return rows, sorted.
const QStringList& ResultSetCommands();

struct TFontCharsetItem {
    int Charset;
    const char* Name;
};
// The 19 character sets a font can ask for, with their display texts; the setting
// "FontCharset" holds one of the texts.
extern const TFontCharsetItem FontCharsets[19];

// Help requests that reach the main window go here while a window has set it.
using THelpEvent = std::function<bool(quint16 command, qintptr data, bool& callHelp)>;
extern THelpEvent HelpHandler;
