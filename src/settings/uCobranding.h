#pragma once
// Co-branding: a reseller's company name, logo and web address, read from
// "Cobranding/Cobranding.xml" in the program's folder. A missing or unreadable file leaves
// every value at its default; no message is shown.
#include <QString>

class QLabel;

class TCobranding {
public:
    // Reads the file of the program's folder.
    TCobranding();
    // Reads "Cobranding.xml" in folder (which ends with "/").
    explicit TCobranding(const QString& folder);

    QString Folder;
    bool FileFound = false; // the file exists and was read without error
    QString CompanyName;
    QString LogoFileName; // relative to Folder
    int LogoLeft = -1;
    int LogoTop = -1;
    int LogoWidth = -1;
    int LogoHeight = -1;
    bool LogoFound = false; // Folder + LogoFileName exists
    QString CompanyURL;
    bool DisableBanner = false;
    bool HideProductLink = false;

    QString GetLogoFileName() const;
    // Shows the logo in image (only when it was found), at the file's position and size when
    // it gives a whole one; a click opens CompanyURL when there is one.
    void ShowLogo(QLabel* image) const;

private:
    void Load();
};

// The one co-branding object, made on first use.
TCobranding* Cobranding();
