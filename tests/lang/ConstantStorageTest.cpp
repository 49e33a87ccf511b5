// Translatable constants: lookup by key, escapes, the repair of "% s", defaults and the
// not-found text, formatting, and the two shared storages.
#include <gtest/gtest.h>

#include "uSharedConstants.h"

namespace {

// Returns one storage shared by every test here; the static lambda result runs SetConstList
// exactly once, on the first call, and the language makes that first initialisation thread-safe.
TConstantStorage& sample()
{
    static TConstantStorage s(QStringLiteral("csSample"));
    static const bool filled = [] {
        // Each entry is "key=text"; the set covers escapes, the "% s" spacing, an '=' inside the
        // text, a key repeated in other letter case, and an empty text.
        s.SetConstList({
            QStringLiteral("cvFileIncorrect=File \"%s\" is incorrect."),
            QStringLiteral("cvTwoLines=A\\nB"),
            QStringLiteral("cvDone=Done % s"),
            QStringLiteral("cvSure=100% sure"),
            QStringLiteral("cvBackslash=\\\\n"),
            QStringLiteral("cvCode=\\09|\\65"),
            QStringLiteral("cvEquals=a=b"),
            QStringLiteral("cvTwice=first"),
            QStringLiteral("CVTWICE=second"),
            QStringLiteral("cvEmpty="),
        });
        return true;
    }();
    (void)filled;
    return s;
}

} // namespace

TEST(ConstantStorage, LooksUpKeysAndUnfoldsTexts)
{
    struct Case {
        const char* key;
        QString text;
    };
    // Keys match without regard to case, and of two keys differing only in case the first wins.
    // "\\n" becomes a newline, "\\\\n" a backslash and 'n', and "\\09" and "\\65" become
    // characters by their decimal code. "% s" closes to "%s" even in "100% sure", and only the
    // first '=' separates key from text.
    const Case cases[] = {
        {"cvfileincorrect", QStringLiteral("File \"%s\" is incorrect.")},
        {"cvTwoLines", QStringLiteral("A\nB")},
        {"cvDone", QStringLiteral("Done %s")},
        {"cvSure", QStringLiteral("100%sure")},
        {"cvBackslash", QStringLiteral("\\n")},
        {"cvCode", QStringLiteral("\t|A")},
        {"cvEquals", QStringLiteral("a=b")},
        {"cvTwice", QStringLiteral("first")},
        {"cvEmpty", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sample().GetConstant(QString::fromLatin1(c.key)), c.text) << c.key;
    // ConstantExists ignores letter case as well.
    EXPECT_TRUE(sample().ConstantExists(QStringLiteral("CVDONE")));
    EXPECT_FALSE(sample().ConstantExists(QStringLiteral("cvNothing")));
}

TEST(ConstantStorage, MissingKeyGivesDefaultOrNotFoundText)
{
    // A missing key returns the given default, except when the default is a single space or
    // absent; then the result is the not-found text with the key in quotes.
    EXPECT_EQ(sample().GetConstant(QStringLiteral("key"), QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(sample().GetConstant(QStringLiteral("key"), QStringLiteral(" ")), QStringLiteral("Not found constant \"key\""));
    EXPECT_EQ(sample().GetConstant(QStringLiteral("key")), QStringLiteral("Not found constant \"key\""));
    // GetStringConstant follows the same not-found rule.
    EXPECT_EQ(GetStringConstant(QStringLiteral("cvNoSuchKey")), QStringLiteral("Not found constant \"cvNoSuchKey\""));
    // the default is given as it is, not unfolded
    EXPECT_EQ(sample().GetConstant(QStringLiteral("key"), QStringLiteral("a\\n% s")), QStringLiteral("a\\n% s"));
}

TEST(ConstantStorage, FormatsWithArguments)
{
    EXPECT_EQ(sample().GetConstantFmt(QStringLiteral("cvFileIncorrect"), {QStringLiteral("a.csv")}),
              QStringLiteral("File \"a.csv\" is incorrect."));
    // Formatting works on the repaired text, so "Done % s" accepts an argument as "%s".
    EXPECT_EQ(sample().GetConstantFmt(QStringLiteral("cvDone"), {QStringLiteral("now")}), QStringLiteral("Done now"));
    struct Case {
        const char* format;
        QVariantList args;
        QString out;
    };
    // Cases: "%%" gives '%'; %s also takes numbers; "%.3d" zero-pads to three digits after the
    // sign; "%x" gives uppercase hex; width, '-' alignment and "%.2f" precision apply; "%1:s"
    // picks an argument by index. A spec without an argument, or whose argument has the wrong
    // type, is left as written, and so is a '%' that starts no spec.
    const Case cases[] = {
        {"[Part %d of %d]", {1, 3}, QStringLiteral("[Part 1 of 3]")},
        {"%s%%", {50}, QStringLiteral("50%")},
        {"%.3d|%u", {-7, 12}, QStringLiteral("-007|12")},
        {"%.2f|%5d|%-4s|%x|%.3d", {2.5, 42, QStringLiteral("ab"), 255, 7}, QStringLiteral("2.50|   42|ab  |FF|007")},
        {"%1:s-%0:s", {QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("b-a")},
        {"%s and %s", {QStringLiteral("one")}, QStringLiteral("one and %s")},
        {"%d", {QStringLiteral("not a number")}, QStringLiteral("%d")},
        {"50% off", {}, QStringLiteral("50% off")},
        {"ends with %", {1}, QStringLiteral("ends with %")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatConstantText(QString::fromLatin1(c.format), c.args), c.out) << c.format;
}

TEST(ConstantStorage, SharedStoragesHoldTheirTexts)
{
    // Shared texts come with their "\n" escapes already unfolded.
    EXPECT_EQ(GetSharedStringConstant(QStringLiteral("cvConnectionError")),
              QStringLiteral("Unable to connect to remote database.\nYou can open preferences window and configure your "
                             "connection or close program"));
    EXPECT_EQ(GetSharedStringConstant(QStringLiteral("App_SMsgDlgYes")), QStringLiteral("&Yes"));
    EXPECT_TRUE(SharedStringConstantExists(QStringLiteral("cvdontaskmeagain")));
    EXPECT_EQ(GetSharedStringConstantFmt(QStringLiteral("TPreferences_ReplaceExist"), {QStringLiteral("Shop")}),
              QStringLiteral("Replace existing configuration \"Shop\"?"));
    EXPECT_EQ(GetSharedStringConstant(QStringLiteral("cvNotThere"), QStringLiteral("fallback")), QStringLiteral("fallback"));
    // FormatStringConstant looks up the key and formats the text in a single call.
    EXPECT_EQ(FormatStringConstant(QStringLiteral("TolvoL_Part"), {2, 5}), QStringLiteral("[Part 2 of 5]"));
    EXPECT_EQ(GetStringConstant(QStringLiteral("cvProductError")), QStringLiteral("Product ID [%s]: Error: "));
    // This text is expected to hold exactly two line breaks.
    EXPECT_EQ(GetStringConstant(QStringLiteral("BridgeScriptErrorQuestion")).count(QLatin1Char('\n')), 2);
}
