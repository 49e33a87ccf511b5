#include "uDataFrameTexts.h"

#include "uDialogBase.h"

// at global scope: the macro declares the resource's init function in the current namespace
static void uDataFrameTexts_InitResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(DataFrameTexts);
        return true;
    }();
    (void)done;
}

QString WithDataFrameTexts(const QString& windowName)
{
    uDataFrameTexts_InitResources();
    return windowName;
}

bool LoadDataFrameTexts(TConstantStorage& storage, const QString& windowName)
{
    uDataFrameTexts_InitResources();
    return LoadWindowTexts(storage, windowName);
}
