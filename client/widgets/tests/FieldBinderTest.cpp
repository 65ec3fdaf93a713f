/*
 * Checks that FieldBinder carries values both ways between controls and a dataset's current
 * record, and that number boxes keep only keys that can belong to a number. The binding tests post
 * one record in memory, bind the controls, compare what they show, then change them and read the
 * fields back. The number tests type by simulated key clicks, so each key is judged on its own as
 * in real use.
 */
#include "client/widgets/FieldBinder.h"
#include "client/widgets/NumberValidator.h"
#include "foundation/DateTime.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace quendix;

namespace {

TEST(FieldBinder, ControlsShowTheRecordAndWriteThroughTheDataSet)
{
    ClientDataSet ds;
    ds.AddFieldDef({.name = QStringLiteral("NAME"), .type = FieldType::ftString});
    ds.AddFieldDef({.name = QStringLiteral("UNIT"), .type = FieldType::ftString});
    ds.AddFieldDef({.name = QStringLiteral("STOPPED"), .type = FieldType::ftBoolean});
    ds.AddFieldDef({.name = QStringLiteral("DAY"), .type = FieldType::ftDate});
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName(u"NAME").SetAsString(QStringLiteral("衬衫"));
    ds.FieldByName(u"UNIT").SetAsString(QStringLiteral("件"));
    ds.FieldByName(u"DAY").SetAsDateTime(DateTimeValue::fromDate(QDate(2024, 5, 1)));
    ds.Post();
    // The appended record becomes the unchanged base. ChangeCount below then counts the edit
    // alone, and CancelUpdates returns to this record instead of removing it.
    ds.MergeChangeLog();

    QLineEdit edit;
    QComboBox combo;
    combo.addItems({QStringLiteral("件"), QStringLiteral("条")});
    QCheckBox check;
    QDateEdit date;
    FieldBinder binder(ds);
    // The field is defined as "NAME"; the lower-case name checks that binding ignores case.
    binder.bind(&edit, QStringLiteral("name"));
    binder.bind(&combo, QStringLiteral("UNIT"));
    binder.bind(&check, QStringLiteral("STOPPED"));
    binder.bind(&date, QStringLiteral("DAY"));
    EXPECT_EQ(edit.text(), QStringLiteral("衬衫"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("件"));
    EXPECT_FALSE(check.isChecked());
    EXPECT_EQ(date.date(), QDate(2024, 5, 1));

    combo.setCurrentIndex(1);
    check.setChecked(true);
    date.setDate(QDate(2024, 6, 2));
    edit.setText(QStringLiteral("外套"));
    // setText() clears the modified flag and sends no editingFinished, so both are supplied by
    // hand to imitate a user who types and leaves the box.
    edit.setModified(true);
    Q_EMIT edit.editingFinished();
    // The test never calls Edit(); the controls' writes must have put the dataset into this state.
    EXPECT_EQ(ds.state(), ClientDataSet::State::Edit);
    ds.Post();
    // Four fields changed, but in one record, which counts as one change.
    EXPECT_EQ(ds.ChangeCount(), 1);
    EXPECT_EQ(ds.FieldByName(u"NAME").AsString(), QStringLiteral("外套"));
    EXPECT_EQ(ds.FieldByName(u"UNIT").AsString(), QStringLiteral("条"));
    EXPECT_TRUE(ds.FieldByName(u"STOPPED").AsBoolean());
    EXPECT_EQ(DateTimeValue::toDate(ds.FieldByName(u"DAY").AsDateTime()), QDate(2024, 6, 2));

    ds.CancelUpdates(); // the controls follow the dataset
    EXPECT_EQ(edit.text(), QStringLiteral("衬衫"));
    EXPECT_FALSE(check.isChecked());
}

TEST(FieldBinder, CodedCombosAndSpinBoxesWriteTheirValues)
{
    ClientDataSet ds;
    ds.AddFieldDef({.name = QStringLiteral("SEX"), .type = FieldType::ftInteger});
    ds.AddFieldDef({.name = QStringLiteral("QTY"), .type = FieldType::ftInteger});
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName(u"SEX").SetAsInteger(2);
    ds.FieldByName(u"QTY").SetAsInteger(3);
    ds.Post();

    QComboBox sex;
    // The codes start at 1 and the item positions at 0, so a binder that stored the position would
    // be caught: code 2 must show the second item.
    sex.addItem(QStringLiteral("男"), 1);
    sex.addItem(QStringLiteral("女"), 2);
    QSpinBox qty;
    FieldBinder binder(ds);
    binder.bind(&sex, QStringLiteral("SEX"));
    binder.bind(&qty, QStringLiteral("QTY"));
    EXPECT_EQ(sex.currentText(), QStringLiteral("女"));
    EXPECT_EQ(qty.value(), 3);

    sex.setCurrentIndex(0);
    // No editingFinished is sent to the spin box; the changed value alone has to be enough for 5
    // to be in the field after Post.
    qty.setValue(5);
    ds.Post();
    EXPECT_EQ(ds.FieldByName(u"SEX").AsInteger(), 1);
    EXPECT_EQ(ds.FieldByName(u"QTY").AsInteger(), 5);
}

// What a number box keeps of the keys typed into it.
TEST(NumberBox, TypedKeysThatMakeNoNumberNeverReachTheBox)
{
    struct Case {
        int places;
        bool negative;
        const char *typed;
        const char *kept;
    };
    // A refused key is dropped by itself and later keys still count: in "1.2.3" only the second
    // point goes, giving "1.23". With 0 places the point is refused, so "12.5" becomes "125". Four
    // places cut "3000.123456" after the 4, and the last case keeps 14 of 15 digits.
    const Case cases[] = {
        {4, true, "1.2.3", "1.23"},
        {4, true, "1x3", "13"},
        {4, true, "-12.5", "-12.5"},
        {4, true, "3000.123456", "3000.1234"},
        {4, true, "1e5", "15"},
        {0, true, "G01", "01"},
        {0, true, "12.5", "125"},
        {0, false, "-7", "7"},
        {4, true, "123456789012345", "12345678901234"},
    };
    for (const Case &c : cases) {
        // A new box for each case, so no text or validator is left over from the one before.
        QLineEdit box;
        SetNumberBox(&box, c.places, c.negative);
        QTest::keyClicks(&box, QString::fromLatin1(c.typed));
        EXPECT_EQ(box.text(), QString::fromLatin1(c.kept)) << c.typed;
    }
    // A sign or point left alone is an empty box.
    QLineEdit box;
    SetNumberBox(&box);
    box.setText(QStringLiteral("-"));
    // A lone "-" may be the start of a number, so the box holds it, but it is not acceptable as a
    // finished entry.
    EXPECT_FALSE(box.hasAcceptableInput());
    // fixup() changes the string it is given, so it works on a copy of the box's text.
    QString text = box.text();
    box.validator()->fixup(text);
    EXPECT_EQ(text, QString());
}

TEST(NumberBox, ABoxBoundToANumberFieldTakesNumbersOnly)
{
    ClientDataSet ds;
    ds.AddFieldDef({.name = QStringLiteral("CUSTNO"), .type = FieldType::ftInteger});
    ds.AddFieldDef({.name = QStringLiteral("JXSL"), .type = FieldType::ftBCD});
    ds.AddFieldDef({.name = QStringLiteral("NAME"), .type = FieldType::ftString});
    ds.CreateDataSet();
    ds.Append();
    ds.Post();
    QLineEdit number, rate, name;
    FieldBinder binder(ds);
    binder.bind(&number, QStringLiteral("CUSTNO"));
    binder.bind(&rate, QStringLiteral("JXSL"));
    binder.bind(&name, QStringLiteral("NAME"));
    // SetNumberBox is not called here; the binder has to pick the limits from the field type. The
    // integer box refuses "G" and the point and keeps "15", the BCD box drops the "x", and the
    // string box takes everything.
    QTest::keyClicks(&number, QStringLiteral("G1.5"));
    QTest::keyClicks(&rate, QStringLiteral("1x3"));
    QTest::keyClicks(&name, QStringLiteral("1x3"));
    EXPECT_EQ(number.text(), QStringLiteral("15"));
    EXPECT_EQ(rate.text(), QStringLiteral("13"));
    EXPECT_EQ(name.text(), QStringLiteral("1x3"));
    // Typed keys set the modified flag themselves, so unlike setText() above this needs only the
    // signal.
    Q_EMIT rate.editingFinished();
    EXPECT_EQ(ds.FieldByName(u"JXSL").AsDecimal().toString(), QStringLiteral("13"));
}

} // namespace
