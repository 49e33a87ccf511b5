// The program data folder, the version text and the facts about the machine; the product
// constants and co-branding.
#include "QtTestPrinters.h"
#include "BlVersion.h"
#include "uAppConstants.h"
#include "uCobranding.h"
#include "uUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The data folder is the XDG data home plus the product name and a trailing slash, and
// GetProgramDataDir creates it whenever it is absent.
TEST(ProgramDataDir, IsTheXdgDataFolderWithTheProductName)
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(xdg.isEmpty()) << "the test main gives every process its own data folder";
    const QString dir = GetProgramDataDir();
    EXPECT_EQ(dir, QDir(xdg).absolutePath() + "/Oruvane Brisklane for Magento/");
    EXPECT_TRUE(QDir(dir).exists());
    // removed while running: made again on the next call
    ASSERT_TRUE(QDir(dir).removeRecursively());
    EXPECT_EQ(GetProgramDataDir(), dir);
    EXPECT_TRUE(QDir(dir).exists());

    // The Languages folder lies inside the data folder and is created as well.
    const QString lang = GetLanguagesDirPath();
    EXPECT_EQ(lang, dir + "Languages/");
    EXPECT_TRUE(QDir(lang).exists());
}

// Both paths end with exactly one slash, and the temp folder resolves to Qt's temp path.
TEST(ProgramDataDir, DocumentsAndTemp)
{
    const QString docs = GetDocumentsPath();
    EXPECT_TRUE(docs.endsWith('/'));
    EXPECT_TRUE(QDir(docs).exists());
    const QString tmp = GetTempDir();
    EXPECT_TRUE(tmp.endsWith('/'));
    EXPECT_FALSE(tmp.endsWith("//"));
    EXPECT_EQ(QDir(tmp).absolutePath(), QDir(QDir::tempPath()).absolutePath());
}

// With an empty name or the running program's own path, GetFileVersionStr gives the built-in
// version numbers. The flag chooses between "a.b.c.d" and "a.b.c (Build: d)", and the default
// arguments give the build form.
TEST(Version, TextsOfTheProgramAndOfOtherFiles)
{
    const QString plain = QStringLiteral("%1.%2.%3.%4").arg(BL_VERSION_MAJOR).arg(BL_VERSION_MINOR)
                              .arg(BL_VERSION_RELEASE).arg(BL_VERSION_BUILD);
    const QString withBuild = QStringLiteral("%1.%2.%3 (Build: %4)").arg(BL_VERSION_MAJOR).arg(BL_VERSION_MINOR)
                                  .arg(BL_VERSION_RELEASE).arg(BL_VERSION_BUILD);
    EXPECT_EQ(GetFileVersionStr(QString(), false), plain);
    EXPECT_EQ(GetFileVersionStr(QString(), true), withBuild);
    EXPECT_EQ(GetFileVersionStr(QCoreApplication::applicationFilePath(), true), withBuild);
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+ \\(Build: \\d+\\)$").match(GetFileVersionStr()).hasMatch());

    // A missing file gives a "File not found: " text rather than an error, and an existing file
    // without version data gives an empty string.
    const QString missing = QDir::tempPath() + "/no-such-file.bin";
    EXPECT_EQ(GetFileVersionStr(missing, true), "File not found: " + missing);
    QTemporaryDir dir;
    QFile other(dir.filePath("other.so"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("x");
    other.close();
    EXPECT_EQ(GetFileVersionStr(other.fileName(), true), "");
}

// Runs the built program with --version and expects exit code 0 and the full product name, a
// space, the build-form version and a newline on standard output. The test is skipped when ../bin
// holds no such executable.
TEST(Version, ProgramPrintsItsVersion)
{
    const QString program = QCoreApplication::applicationDirPath() + "/../bin/brisklane";
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the program is not built in this build folder";
    QProcess p;
    p.start(program, {"--version"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              "Oruvane Brisklane for Magento " + GetFileVersionStr(QString(), true) + "\n");
}

// IsWindowsVistaOrLater also returns true here. The OS text has the shape "name (Kernel x),
// 64-bit" and, when /etc/os-release can be read, starts with its PRETTY_NAME.
TEST(Machine, SystemFacts)
{
    EXPECT_TRUE(IsWindowsVistaOrLater());
    const QString os = GetOSVersionText();
    EXPECT_TRUE(QRegularExpression("^.+ \\(Kernel .+\\), (32|64)-bit$").match(os).hasMatch()) << os.toStdString();
    QFile release("/etc/os-release");
    if (release.open(QIODevice::ReadOnly)) {
        const QString content = QString::fromUtf8(release.readAll());
        const auto m = QRegularExpression("^PRETTY_NAME=\"?([^\"\\n]*)\"?$", QRegularExpression::MultilineOption).match(content);
        if (m.hasMatch()) {
            EXPECT_TRUE(os.startsWith(m.captured(1))) << os.toStdString();
        }
    }

    EXPECT_GT(GetCPUFrequencyMHz(), 1.0);

    // The memory figures must agree with one another: available is at most total, the load is a
    // percentage up to 100, and the page file is at least physical memory.
    TMemoryStatus m;
    GetMemoryStatus(m);
    EXPECT_GT(m.TotalPhys, 0u);
    EXPECT_LE(m.AvailPhys, m.TotalPhys);
    EXPECT_LE(m.MemoryLoad, 100u);
    EXPECT_GE(m.TotalPageFile, m.TotalPhys);
    EXPECT_GT(m.TotalVirtual, 0u);
    // The memory text holds exactly six line breaks, and the load percentage is followed by one.
    const QString mem = GetMemoryStatusText();
    EXPECT_TRUE(mem.startsWith("Memory Loaded: ")) << mem.toStdString();
    EXPECT_EQ(mem.count('\n'), 6);
    EXPECT_TRUE(mem.contains(QRegularExpression("Total phys: \\d")));
    EXPECT_TRUE(mem.contains("%\n"));

    // The uptime text gives the start date and time, then the time up in days, hours, minutes and
    // seconds.
    const QString up = GetUptimeText();
    EXPECT_TRUE(QRegularExpression("^System started on .+, at \\d\\d:\\d\\d:\\d\\d .+ It is been up for \\d+ days, "
                                   "\\d+ hours, \\d+ minutes, \\d+ seconds$")
                    .match(up).hasMatch()) << up.toStdString();

    // The local address must be in dotted IPv4 form.
    const QString ip = GetLocalIPAddress();
    EXPECT_TRUE(QRegularExpression("^\\d{1,3}(\\.\\d{1,3}){3}$").match(ip).hasMatch()) << ip.toStdString();
}

// The user name is lower-case, and the extended form ends with it, letter case ignored. The test
// is skipped when the user id has no passwd entry.
TEST(Machine, UserNames)
{
    const QString user = GetWindowsUserName();
    if (user.isEmpty())
        GTEST_SKIP() << "the test runs under a user id without a passwd entry";
    EXPECT_EQ(user, user.toLower());
    const QString ex = GetWindowsUserNameEx();
    EXPECT_TRUE(ex.endsWith(user, Qt::CaseInsensitive)) << ex.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Product constants and co-branding

TEST(Constants, ProductTextsAndKeys)
{
    // Constants() and GetConstants() return the same object. The keys are backslash paths under
    // \Software built from the product name, with Settings, SettingsList and Controls Layout
    // subkeys.
    TConstantsBase* c = Constants();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(GetConstants(), c);
    EXPECT_EQ(c->GetCompanyName(), "Oruvane");
    EXPECT_EQ(c->GetFullProductName(), "Oruvane Brisklane for Magento");
    EXPECT_EQ(c->GetRegistryKey(), "\\Software\\Oruvane Brisklane for Magento");
    EXPECT_EQ(c->GetSettingsRegistryKey(), "\\Software\\Oruvane Brisklane for Magento\\Settings");
    EXPECT_EQ(c->GetSettingsListRegistryKey(), "\\Software\\Oruvane Brisklane for Magento\\SettingsList");
    EXPECT_EQ(GetConstants()->GetFormStorageKey(), "\\Software\\Oruvane Brisklane for Magento\\Controls Layout\\FormStorage");
    EXPECT_EQ(GetConstants()->GetGridLayoutKey(), "\\Software\\Oruvane Brisklane for Magento\\Controls Layout\\Grid");
    EXPECT_EQ(c->GetEditionName(), "");
    // no co-branding file beside the test program
    EXPECT_EQ(c->GetApplicationTitle(), "Oruvane Brisklane for Magento");
    EXPECT_TRUE(c->GetProductSiteURL().startsWith("http://"));
    // with a co-branding company name
    const QString saved = Cobranding()->CompanyName;
    Cobranding()->CompanyName = "Acme";
    EXPECT_EQ(c->GetApplicationTitle(), "Acme & Oruvane Brisklane for Magento Professional Edition");
    EXPECT_EQ(c->TConstantsBase::GetApplicationTitle(), "Acme & Oruvane Brisklane for Magento");
    EXPECT_EQ(c->GetFullProductName(), "Oruvane Brisklane for Magento");
    Cobranding()->CompanyName = saved;

    // The service keys are checked only for shape: 32 or 34 lower-case hex digits. The project is
    // lower-case words joined by hyphens, the mutex name is upper-case words joined by
    // underscores, and the protected section is a CLSID\{GUID}\InprocServer32 path.
    const QRegularExpression hex32("^[0-9a-f]{32}$"), hex34("^[0-9a-f]{34}$");
    EXPECT_TRUE(hex32.match(c->GetFeedbackServiceKey()).hasMatch());
    EXPECT_TRUE(hex32.match(c->GetTranslationServiceKey()).hasMatch());
    EXPECT_TRUE(hex34.match(c->GetUsageStatisticsKey()).hasMatch());
    EXPECT_TRUE(QRegularExpression("^[a-z]+(-[a-z]+)*$").match(c->GetTranslationServiceProject()).hasMatch());
    EXPECT_TRUE(QRegularExpression("^[A-Z]+(_[A-Z]+)*$").match(c->GetApplicationMutexName()).hasMatch());
    EXPECT_TRUE(QRegularExpression("^CLSID\\\\\\{[0-9A-F-]{36}\\}\\\\InprocServer32$")
                    .match(c->GetProtectedSectionName()).hasMatch());
}

// Every web address goes to the product site with ?product_code=<code>&action=<name>, and
// BuildRedirectorURL("get_ads", "") equals GetAdsURL. Add-on addresses carry the add-on as
// product_code and the main product as parent_product_code. The %s placeholders are left for the
// caller to fill with a version, a page or a hash.
TEST(Constants, WebActionAddresses)
{
    TConstantsBase* c = Constants();
    const QString code = c->GetProductCode();
    const QString site = c->GetProductSiteURL();
    EXPECT_TRUE(c->GetAdsURL().startsWith(site));
    EXPECT_TRUE(c->GetAdsURL().endsWith("?product_code=" + code + "&action=get_ads"));
    EXPECT_EQ(c->BuildRedirectorURL("get_ads", ""), c->GetAdsURL());
    EXPECT_TRUE(c->GetAddonPageURL("addon1").endsWith("?product_code=addon1&action=get_addon_page&parent_product_code=" + code));
    EXPECT_TRUE(c->GetAddonOrderURL("addon1").endsWith("&action=get_addon_order&parent_product_code=" + code));
    EXPECT_TRUE(c->GetCheckNewVersionURL().endsWith("&action=check_new_version&version=%s"));
    EXPECT_TRUE(c->GetUpdateURL().endsWith("&action=get_update&version=%s"));
    EXPECT_TRUE(c->GetFaqTagURL("csv").endsWith("&action=get_faq_tag&tag=csv"));
    EXPECT_TRUE(c->GetHelpTagURL("selecting_connection_variants").endsWith("&action=get_help_tag&tag=selecting_connection_variants"));
    EXPECT_TRUE(c->GetTroubleshooterURL().endsWith("&action=get_troubleshooter&page=%s"));
    for (const QString& url : {c->GetBuyServiceURL(), c->GetAddonsInfoURL(), c->GetContactSupportURL(),
                               c->GetContactUsURL(), c->GetOrderPageURL()})
        EXPECT_TRUE(url.startsWith(site + "/") && url.contains("?product_code=" + code + "&action=get_")) << url.toStdString();
    EXPECT_EQ(c->GetHashParameter(), "&hash=%s");
}

// ResultSetCommands holds nine words in case-insensitive sorted order. In FontCharsets, entry 0 is
// DEFAULT_CHARSET with value 1 and entry 15 has value 204. HelpHandler starts out empty.
TEST(Constants, SharedTables)
{
    const QStringList& words = ResultSetCommands();
    EXPECT_EQ(words.size(), 9);
    QStringList sorted = words;
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(words, sorted);
    EXPECT_TRUE(words.contains("DESCRIBE"));
    EXPECT_EQ(FontCharsets[0].Charset, 1);
    EXPECT_STREQ(FontCharsets[0].Name, "DEFAULT_CHARSET");
    EXPECT_EQ(FontCharsets[15].Charset, 204);
    EXPECT_STREQ(FontCharsets[18].Name, "OEM_CHARSET (Depends on the codepage of the operating system)");
    EXPECT_FALSE(static_cast<bool>(HelpHandler));
}

// Each test gets a fresh temporary folder; the helpers write Cobranding.xml and an 8×4 red PNG
// logo into its Cobranding subfolder.
class CobrandingTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.path() + "/Cobranding/"; }
    // mkpath runs first because the subfolder does not exist yet. A failing ASSERT_TRUE here ends
    // only this helper, not the test that called it.
    void write(const QByteArray& xml)
    {
        QDir().mkpath(folder());
        QFile f(folder() + "Cobranding.xml");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml);
    }
    void writeLogo(const QString& name)
    {
        QImage img(8, 4, QImage::Format_ARGB32);
        img.fill(Qt::red);
        ASSERT_TRUE(img.save(folder() + name, "PNG"));
    }
};

// Without a file, FileFound is false and the defaults stay: an empty name, -1 for the logo's place
// and size, and both flags off. Folder keeps the path exactly as it was given.
TEST_F(CobrandingTest, NoFileKeepsDefaults)
{
    TCobranding cb(folder());
    EXPECT_FALSE(cb.FileFound);
    EXPECT_EQ(cb.CompanyName, "");
    EXPECT_EQ(cb.LogoLeft, -1);
    EXPECT_EQ(cb.LogoHeight, -1);
    EXPECT_FALSE(cb.LogoFound);
    EXPECT_FALSE(cb.DisableBanner);
    EXPECT_FALSE(cb.HideProductLink);
    EXPECT_EQ(cb.Folder, folder());
}

TEST_F(CobrandingTest, ReadsEveryElement)
{
    write("<?xml version=\"1.0\"?>\n<cobranding>\n"
          " <unknown>ignored<deep/></unknown>\n"
          " <company_name>Acme</company_name>\n"
          " <company_logo><file_name>logo.png</file_name><position_x>10</position_x>"
          "<position_y>20</position_y><size_width>30</size_width><size_height>40</size_height></company_logo>\n"
          " <company_url>www.acme.example\\shop//index.html</company_url>\n"
          " <disable_banner>TRUE</disable_banner>\n"
          " <hide_manager_url>1</hide_manager_url>\n"
          "</cobranding>\n");
    writeLogo("logo.png");
    TCobranding cb(folder());
    EXPECT_TRUE(cb.FileFound);
    EXPECT_EQ(cb.CompanyName, "Acme");
    EXPECT_EQ(cb.LogoFileName, "logo.png");
    EXPECT_EQ(cb.GetLogoFileName(), folder() + "logo.png");
    EXPECT_TRUE(cb.LogoFound);
    EXPECT_EQ(cb.LogoLeft, 10);
    EXPECT_EQ(cb.LogoTop, 20);
    EXPECT_EQ(cb.LogoWidth, 30);
    EXPECT_EQ(cb.LogoHeight, 40);
    EXPECT_EQ(cb.CompanyURL, "http://www.acme.example/shop/index.html");
    EXPECT_TRUE(cb.DisableBanner);
    EXPECT_TRUE(cb.HideProductLink);

    // ShowLogo moves the label to the logo's position and size, loads the picture and gives the
    // label a pointing-hand cursor.
    QLabel image;
    image.setGeometry(1, 2, 3, 4);
    cb.ShowLogo(&image);
    EXPECT_FALSE(image.isHidden());
    EXPECT_EQ(image.geometry(), QRect(10, 20, 30, 40));
    EXPECT_FALSE(image.pixmap().isNull());
    EXPECT_EQ(image.cursor().shape(), Qt::PointingHandCursor);
    cb.ShowLogo(&image); // shown again: still one click handler
    // The click handler is a child object named "cobrandingLogoClick", and exactly one is left
    // after two calls.
    EXPECT_EQ(image.findChildren<QObject*>("cobrandingLogoClick").size(), 1);
}

TEST_F(CobrandingTest, BooleansCaseAndOtherRoots)
{
    // The cases show that "false" and "yes" leave a flag off while " 2 " sets it. A name differing
    // in letter case or another root element leaves every value empty. Broken XML clears FileFound
    // but keeps the values read before the fault: in the truncated case the banner flag was
    // already read, and the non-numeric position_x stops reading before disable_banner.
    struct { const char* xml; bool found; const char* company; bool banner; } cases[] = {
        {"<cobranding><disable_banner>false</disable_banner></cobranding>", true, "", false},
        {"<cobranding><disable_banner>yes</disable_banner></cobranding>", true, "", false},
        {"<cobranding><disable_banner> 2 </disable_banner></cobranding>", true, "", true},
        {"<cobranding><Company_Name>Acme</Company_Name></cobranding>", true, "", false}, // names are exact
        {"<branding><company_name>Acme</company_name></branding>", true, "", false},     // other root: empty
        {"<cobranding><company_name>Acme</company_name><disable_banner>1</disable", false, "Acme", true},
        {"<cobranding><company_name>Acme</company_name><company_logo><position_x>x</position_x></company_logo>"
         "<disable_banner>1</disable_banner></cobranding>", false, "Acme", false},
    };
    for (const auto& c : cases) {
        write(c.xml);
        TCobranding cb(folder());
        EXPECT_EQ(cb.FileFound, c.found) << c.xml;
        EXPECT_EQ(cb.CompanyName, c.company) << c.xml;
        EXPECT_EQ(cb.DisableBanner, c.banner) << c.xml;
    }
}

// position_x of -1 means there is no position: the label keeps its geometry, the picture still
// loads and no pointing-hand cursor is set.
TEST_F(CobrandingTest, LogoWithoutPositionKeepsItsPlace)
{
    write("<cobranding><company_logo><file_name>l.png</file_name><position_x>-1</position_x>"
          "<position_y>5</position_y><size_width>30</size_width><size_height>40</size_height></company_logo>"
          "</cobranding>");
    writeLogo("l.png");
    TCobranding cb(folder());
    QLabel image;
    image.setGeometry(1, 2, 3, 4);
    cb.ShowLogo(&image);
    EXPECT_EQ(image.geometry(), QRect(1, 2, 3, 4));
    EXPECT_FALSE(image.pixmap().isNull());
    EXPECT_NE(image.cursor().shape(), Qt::PointingHandCursor);

    // a logo named but absent hides the image
    write("<cobranding><company_logo><file_name>missing.png</file_name></company_logo></cobranding>");
    // LogoFound is false, and ShowLogo hides the label that was shown before.
    TCobranding none(folder());
    EXPECT_FALSE(none.LogoFound);
    none.ShowLogo(&image);
    EXPECT_TRUE(image.isHidden());
}

} // namespace
