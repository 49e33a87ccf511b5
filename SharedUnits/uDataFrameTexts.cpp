/*
 * Gives shared frames their own texts and their own translation. The resource holding the frame
 * texts is registered once, before any load. A frame controller records the built-in text of each
 * constant storage it is given. On each language switch it rebuilds every storage from that
 * built-in text, using the section of the frame's name, or of that name without its trailing
 * digits. It then applies the base translation and calls OnTextsChanged, so the frame can refill
 * its controls.
 */
#include "uDataFrameTexts.h"

#include <QVariant>
#include <QWidget>

#include "uDialogBase.h"
#include "uExceptionLog.h"
#include "uSharedConstants.h"

// at global scope: the macro declares the resource's init function in the current namespace
static void uDataFrameTexts_InitResources()
{
    // The lambda runs on the first call only; every later call finds done already set.
    static const bool done = [] {
        Q_INIT_RESOURCE(DataFrameTexts);
        return true;
    }();
    (void)done;
}

QString WithDataFrameTexts(const QString& windowName)
{
    uDataFrameTexts_InitResources();
    // The name comes back unchanged, so the call can sit in a base-class constructor argument.
    return windowName;
}

bool LoadDataFrameTexts(TConstantStorage& storage, const QString& windowName)
{
    uDataFrameTexts_InitResources();
    return LoadWindowTexts(storage, windowName);
}

QString FrameStorageSectionName(const TTolvoLang_CompTranslations* translation, const QString& frameName,
                                const QString& storageName)
{
    const QString exact = ConstantStorageSectionName(frameName, storageName);
    if (!translation || translation->FindSection(exact))
        return exact;
    // Trailing digits 1 to 9 are stripped: "FrameSelectFile2" becomes "FrameSelectFile". A
    // trailing 0 stops the strip, so "Frame10" keeps its exact section, as does a name made only
    // of digits.
    qsizetype n = frameName.size();
    while (n > 0 && frameName[n - 1] >= QLatin1Char('1') && frameName[n - 1] <= QLatin1Char('9'))
        --n;
    if (n == 0 || n == frameName.size())
        return exact;
    return ConstantStorageSectionName(frameName.left(n), storageName);
}

TFrameLanguageController::TFrameLanguageController(QWidget* frame)
    : TTolvoWindowLanguageController(frame)
{
    // the hosting window's controller skips the frame and everything on it
    if (frame)
        frame->setProperty("blOwnLangController", true);
}

TFrameLanguageController::~TFrameLanguageController() = default;

void TFrameLanguageController::AddFrameStorage(TConstantStorage* storage)
{
    if (storage)
        frameStorages_ << FrameStorage{storage, storage->ConstantListText()};
}

void TFrameLanguageController::FrameLoaded()
{
    try {
        // an action's icon text follows its text unless set on its own: never take it
        IgnoreList = LangManager()->IgnoreList();
        IgnoreList << QStringLiteral("*.iconText");
        UseComponentIgnoreList = true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameLanguageController.FrameLoaded()"));
    }
    Loaded();
}

void TFrameLanguageController::ApplyTranslation(const TTolvoLang_CompTranslations* translation)
{
    const QString name = Window() ? Window()->objectName() : QString();
    try {
        // Each storage starts again from its built-in text, not its current one, so switching
        // languages back and forth never stacks translations.
        for (const FrameStorage& s : frameStorages_)
            s.storage->SetConstantListText(TranslateConstantListText(
                s.builtIn, FrameStorageSectionName(translation, name, s.storage->Name()), translation));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameLanguageController.ApplyTranslation()"));
    }
    // the properties, then OnLanguageChanged
    TTolvoWindowLanguageController::ApplyTranslation(translation);
    if (OnTextsChanged)
        OnTextsChanged();
}
