// Picture resize rules: the fitting maths, the reserved rule's protection, the table's
// stored form, the rule list, and the resizing of a picture file by a rule.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>

#include "uImageResizeRules.h"
#include "uRegistryStore.h"

namespace {

// expected is an invalid QSize when the rule must leave the picture as it is.
struct TFitCase {
    QSize picture;
    QSize desired;
    bool decrease;
    bool increase;
    QSize expected; // invalid: unchanged
};

class ResizeRuleFit : public ::testing::TestWithParam<TFitCase> {};

TEST_P(ResizeRuleFit, GivesTheFittingSize)
{
    const TFitCase& c = GetParam();
    EXPECT_EQ(ResizeRuleTargetSize(c.picture, c.desired, c.decrease, c.increase), c.expected);
}

// The scale is the one fitting both sides, keeping the aspect ratio: 1600x1200 into 800x800 scales
// by 0.5 to 800x600, and 1200x1600 gives 600x800. A change needs its direction enabled, and an
// exact fit or a zero side gives no change. 1000x500 with only increase allowed is unchanged.
// 20000x10 scaled by 1/200 would be 0.05 high, and 1 is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeRuleFit,
    ::testing::Values(TFitCase{{1600, 1200}, {800, 800}, true, false, {800, 600}},
                      TFitCase{{400, 300}, {800, 800}, false, true, {800, 600}},
                      TFitCase{{400, 300}, {800, 800}, true, false, {}},           // shrinking only
                      TFitCase{{1200, 1600}, {800, 800}, true, false, {600, 800}}, // portrait
                      TFitCase{{800, 800}, {800, 800}, true, true, {}},            // exactly the size
                      TFitCase{{1000, 500}, {800, 800}, false, true, {}},          // wider than wanted
                      TFitCase{{1000, 500}, {0, 800}, true, true, {}},
                      TFitCase{{0, 500}, {800, 800}, true, true, {}},
                      // a long strip keeps a pixel of height instead of none
                      TFitCase{{20000, 10}, {100, 100}, true, false, {100, 1}}));

// Every test starts with the reserved rule as row 0 and with dialogs replaced by recorders.
class ResizeRulesTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Warnings are collected instead of shown, so the tests can check their exact text.
        table.ShowWarning = [this](const QString& t) { warnings << t; };
        // Each confirmation question is recorded, and the answer field decides the reply.
        table.Confirm = [this](const QString& t) {
            questions << t;
            return answer;
        };
        table.EnsureReservedRule();
    }
    // Returns what Append gives back: the new RecId, or -1 when the row is refused.
    int AddRule(const QString& name, int w, int h, bool dec, bool inc)
    {
        TImageResizeRuleRow r;
        r.Name = name;
        r.DesiredWidth = w;
        r.DesiredHeight = h;
        r.DecreaseSize = dec;
        r.IncreaseSize = inc;
        return table.Append(r);
    }
    TImageResizeRulesTable table;
    QStringList warnings, questions;
    bool answer = true;
};

TEST_F(ResizeRulesTableTest, ReservedRuleCannotBeDeletedEditedOrReusedAsAName)
{
    ASSERT_EQ(table.Count(), 1);
    const int reserved = table.Row(0).RecId;
    // Deleting the reserved rule warns and returns without asking for confirmation.
    EXPECT_FALSE(table.Delete(reserved));
    EXPECT_EQ(warnings, QStringList{"Default rule cannot be deleted"});
    EXPECT_TRUE(questions.isEmpty());

    TImageResizeRuleRow edited = table.Row(0);
    edited.DesiredWidth = 10;
    // The refused edit adds no warning, which the unchanged count of 1 shows.
    EXPECT_FALSE(table.Update(edited)); // silently
    EXPECT_EQ(warnings.size(), 1);

    // Reserved-name matching ignores letter case and surrounding spaces.
    for (const QString& name : {QStringLiteral("Don't resize image"), QStringLiteral("don't RESIZE image  "),
                                QStringLiteral("  DON'T RESIZE IMAGE")}) {
        warnings.clear();
        EXPECT_EQ(AddRule(name, 100, 100, true, false), -1) << name.toStdString();
        EXPECT_EQ(warnings, QStringList{"Cannot use reserved name"});
    }
    // nor can another rule be renamed to it
    const int id = AddRule("Thumbnails", 100, 100, true, false);
    ASSERT_GT(id, 0);
    TImageResizeRuleRow renamed = *table.FindByRecId(id);
    renamed.Name = "don't resize image";
    EXPECT_FALSE(table.Update(renamed));
    EXPECT_EQ(table.FindByRecId(id)->Name, "Thumbnails");
    EXPECT_EQ(table.Count(), 2);
}

// Any rule other than the reserved one goes through Confirm, and a false answer keeps it.
TEST_F(ResizeRulesTableTest, OtherRulesAreDeletedOnlyWhenConfirmed)
{
    const int id = AddRule("Large", 1600, 1600, true, false);
    answer = false;
    EXPECT_FALSE(table.Delete(id));
    EXPECT_EQ(questions, QStringList{"Are you sure to delete this rule?"});
    answer = true;
    EXPECT_TRUE(table.Delete(id));
    EXPECT_EQ(table.FindByRecId(id), nullptr);
}

// A round trip keeps names, sizes and flags under the same RecIds. Cutting three bytes off the
// stored form fails the load and leaves zero rows.
TEST_F(ResizeRulesTableTest, StoredFormRoundTripsAndDamagedBytesGiveAnEmptyTable)
{
    const int a = AddRule("Small", 200, 150, true, true);
    const QByteArray bytes = table.SaveToBytes();
    TImageResizeRulesTable back;
    ASSERT_TRUE(back.LoadFromBytes(bytes));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.FindByRecId(a)->Name, "Small");
    EXPECT_EQ(back.FindByRecId(a)->DesiredHeight, 150);
    EXPECT_TRUE(back.FindByRecId(a)->IncreaseSize);
    // a RecId is never given twice after loading
    back.ShowWarning = [](const QString&) {};
    TImageResizeRuleRow r;
    r.Name = "New";
    // RecIds continue above the largest loaded one, so a new row cannot reuse a.
    EXPECT_GT(back.Append(r), a);

    EXPECT_FALSE(back.LoadFromBytes(bytes.left(bytes.size() - 3)));
    EXPECT_EQ(back.Count(), 0);
    EXPECT_FALSE(back.LoadFromBytes("garbage"));
}

// Each list line is "index=RecId". CreateRule_ID looks the rule up by RecId and CreateRule_Index
// by line, and anything that is not a real non-reserved rule yields a KeepUnchanged rule.
TEST_F(ResizeRulesTableTest, RuleListMakesRulesByRecIdAndByLine)
{
    const int id = AddRule("Medium", 800, 800, true, false);
    TResizeRulesList list(&table);
    list << "0=" + QString::number(id) << "1=" + QString::number(table.Row(0).RecId) << "2=abc";

    auto rule = list.CreateRule_ID(id);
    EXPECT_FALSE(rule->KeepUnchanged);
    EXPECT_EQ(rule->DesiredWidth, 800);
    EXPECT_TRUE(rule->DecreaseSize);
    EXPECT_TRUE(list.CreateRule_ID(table.Row(0).RecId)->KeepUnchanged); // the reserved rule
    EXPECT_TRUE(list.CreateRule_ID(9999)->KeepUnchanged);

    EXPECT_FALSE(list.CreateRule_Index(0)->KeepUnchanged);
    EXPECT_TRUE(list.CreateRule_Index(1)->KeepUnchanged);
    EXPECT_TRUE(list.CreateRule_Index(2)->KeepUnchanged); // not a number
    EXPECT_TRUE(list.CreateRule_Index(3)->KeepUnchanged); // beyond the list
    EXPECT_TRUE(list.CreateRule_Index(-1)->KeepUnchanged);
    // a new rule: unchanged picture, white background, no watermark
    const TResizeRule plain;
    EXPECT_TRUE(plain.KeepUnchanged);
    EXPECT_EQ(plain.Background, QColor(Qt::white));
    EXPECT_TRUE(plain.WatermarkFile.isEmpty());
}

// The 1600x1200 photo under an 800x800 decrease-only rule becomes 800x600. It is written to a new
// temporary file with the same extension, and name is pointed at that file.
TEST(ImageResizeRules, ResizesAPictureFileByItsRuleIntoATemporaryName)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("photo.png");
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(file));

    TImageResizeRules rules;
    rules.Table.EnsureReservedRule();
    TImageResizeRuleRow r;
    r.Name = "Web";
    r.DesiredWidth = 800;
    r.DesiredHeight = 800;
    r.DecreaseSize = true;
    const int id = rules.Table.Append(r);

    QString name = file, temp, ext;
    QImage picture;
    ASSERT_TRUE(rules.ResizePictureByRule(QString::number(id), name, picture, temp, ext));
    EXPECT_EQ(picture.size(), QSize(800, 600));
    EXPECT_EQ(ext, "png");
    EXPECT_EQ(name, temp);
    EXPECT_TRUE(temp.endsWith(".png"));
    EXPECT_NE(temp, file);

    // the reserved rule, an unknown rule and an empty id leave it alone
    for (const QString& rule : {QString::number(rules.Table.Row(0).RecId), QStringLiteral("4711"), QString(),
                                QStringLiteral("Don't resize image")}) {
        QString n = file, t, e;
        QImage p;
        EXPECT_FALSE(rules.ResizePictureByRule(rule, n, p, t, e)) << rule.toStdString();
        EXPECT_EQ(n, file);
    }
}

// The control's tag picks the list line, and its text is matched to a rule name ignoring case.
TEST(ImageResizeRules, ControlTakesTheRuleNamedByItsText)
{
    TImageResizeRules rules;
    rules.Table.EnsureReservedRule();
    TImageResizeRuleRow r;
    r.Name = "Thumbs";
    r.DesiredWidth = r.DesiredHeight = 100;
    r.DecreaseSize = true;
    const int id = rules.Table.Append(r);

    QLineEdit edit;
    edit.setProperty("tag", 3);
    edit.setText("thumbs");
    rules.SetImageResizeRuleForControl(&edit);
    // The list line for tag 3 receives the RecId, the tag becomes that RecId, and the text takes
    // the rule's stored spelling.
    EXPECT_EQ(rules.RulesList.Value("3"), QString::number(id));
    EXPECT_EQ(edit.property("tag").toInt(), id);
    EXPECT_EQ(edit.text(), "Thumbs");

    // an unknown name takes the first rule (the reserved one)
    QLineEdit other;
    other.setProperty("tag", 5);
    other.setText("nothing like it");
    rules.SetImageResizeRuleForControl(&other);
    EXPECT_EQ(other.text(), "Don't resize image");
}

// The first object saves the table to the registry store when the block closes, and a fresh object
// must load both rows back. The lookup "KEPT" finds "Kept", so LocateByName ignores case.
TEST(ImageResizeRules, TableSurvivesInTheRegistryStore)
{
    {
        TImageResizeRules rules;
        rules.LoadTable();
        ASSERT_EQ(rules.Table.Count(), 1);
        TImageResizeRuleRow r;
        r.Name = "Kept";
        r.DesiredWidth = 640;
        r.DesiredHeight = 480;
        r.IncreaseSize = true;
        ASSERT_GT(rules.Table.Append(r), 0);
        rules.SaveTable();
    }
    TImageResizeRules again;
    again.LoadTable();
    ASSERT_EQ(again.Table.Count(), 2);
    const int i = again.Table.LocateByName("KEPT");
    ASSERT_GE(i, 0);
    EXPECT_EQ(again.Table.Row(i).DesiredWidth, 640);
}

} // namespace
