/*
 * Turns condition rows into conditions that own their values, in three steps whose order matters.
 * Build creates the values with their defaults, ApplyParameters overwrites those that a parameter
 * names, and FixCompany comes last because it must override both. The row's type decides
 * throughout which values exist and which of their fields are written. Each Build starts afresh
 * and destroys the former values, so pointers got from Value or AllValues end there.
 */
#include "client/queries/QueryConditions.h"

#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/TextRoutines.h"

#include <QRegularExpression>
#include <QSet>

namespace quendix {

namespace {

// Splits at the first equals sign, so "Text=a=b" gives the key TEXT with the value a=b. Only the
// key is trimmed; callers trim the value where blanks must not count. Lines without a name are
// skipped, and a repeated name keeps its last value.
QMap<QString, QString> readProps(const QString &Text)
{
    QMap<QString, QString> out;
    for (const QString &line : Text.split(u'\n')) {
        QString l = line;
        if (l.endsWith(u'\r'))
            l.chop(1);
        const qsizetype eq = l.indexOf(u'=');
        if (eq <= 0)
            continue;
        out.insert(l.left(eq).trimmed().toUpper(), l.mid(eq + 1));
    }
    return out;
}

QDateTime at(QDate Day, int H, int M, int S)
{
    return QDateTime(Day, QTime(H, M, S));
}

bool isComponentName(const QString &Name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(Name).hasMatch();
}

const QStringList &actions()
{
    static const QStringList names{
        QStringLiteral("SelectCorp"),    QStringLiteral("SelectKeSh"), QStringLiteral("SelectCust"),
        QStringLiteral("SelectStore"),   QStringLiteral("SelectP_S"),  QStringLiteral("SelectSP"),
        QStringLiteral("SelectCatNo"),   QStringLiteral("SelectHw"),   QStringLiteral("SelectKhCatNo"),
        QStringLiteral("SelectKsCatNo"),
    };
    return names;
}

QDateTime parseDateTime(const QString &Text)
{
    // A format must fit the whole text, so "2024-05-01" fails the first two and matches the third,
    // giving midnight. Text that fits none, empty text included, throws.
    for (const QString &f :
         {QStringLiteral("yyyy-MM-dd hh:mm:ss"), QStringLiteral("yyyy-MM-dd hh:mm"), QStringLiteral("yyyy-MM-dd"),
          QStringLiteral("yyyy/M/d H:mm:ss"), QStringLiteral("yyyy/M/d")}) {
        const QDateTime d = QDateTime::fromString(Text.trimmed(), f);
        if (d.isValid())
            return d;
    }
    throw Exception(QStringLiteral("对不起，“%1”不是正确的日期时间").arg(Text));
}

} // namespace

Variant QueryConditions::ExpressionValue(const QString &Text, const Evaluator &Evaluate)
{
    if (Text.startsWith(u'[')) {
        QString block;
        qsizetype end = 0;
        qsizetype start = 1;
        // Only the block's content is evaluated; text behind it is dropped. When no block is
        // found, the text is returned as it stands, bracket included.
        if (FindQuotedBlockW(Text, QStringLiteral("["), QStringLiteral("]"), block, end, start))
            return Evaluate(block);
    }
    return Variant(Text);
}

void QueryConditions::Build(const std::vector<QueryConditionRow> &Rows, const Evaluator &Evaluate,
                            const ListCreator &Create, const QDateTime &Now)
{
    m_items.clear();
    QSet<QString> names;
    const QDate today = Now.date();
    const QDate first(today.year(), today.month(), 1);
    // Going one month on and one day back finds the month's length: 2024-02-01 becomes 2024-03-01,
    // then 2024-02-29.
    const QDate last = first.addMonths(1).addDays(-1);
    for (const QueryConditionRow &row : Rows) {
        if (!isComponentName(row.Name))
            throw Exception(QStringLiteral("对不起，条件名称“%1”不是有效的名称").arg(row.Name));
        // Compared in upper case because Value ignores case and returns the first match; a second
        // condition of the same name could never be found by it.
        if (names.contains(row.Name.toUpper()))
            throw Exception(QStringLiteral("对不起，条件名称“%1”重复").arg(row.Name));
        names.insert(row.Name.toUpper());
        Condition c;
        c.Row = row;
        c.Props = readProps(row.Prop);
        // The value lives on the heap, so the returned pointer stays good when Values grows and
        // when the condition is moved into m_items.
        auto value = [&](const QString &Suffix) {
            c.Values.push_back(std::make_unique<QueryConditionValue>(row.Name + Suffix, row.Type));
            return c.Values.back().get();
        };
        auto expression = [&](const QString &Key) {
            return ExpressionValue(c.Prop(Key).trimmed(), Evaluate).toString().trimmed();
        };
        switch (row.Type) {
        case 1:
            value(QStringLiteral("_VALUE1"))->SetDateTime(at(first, 0, 0, 0));
            // The range runs to the last second of the month, so times during the last day still
            // fall within it.
            value(QStringLiteral("_VALUE2"))->SetDateTime(at(last, 23, 59, 59));
            break;
        case 2: value(QStringLiteral("_VALUE"))->SetDateTime(at(today, 23, 59, 59)); break;
        case 3: {
            QueryConditionValue *list = value(QStringLiteral("_VALUE"));
            // The script function runs first, so the items it adds stand before those of the Items
            // property, and ItemIndex counts through both.
            const QString onCreate = c.Prop(QStringLiteral("OnCreate")).trimmed();
            if (!onCreate.isEmpty())
                Create(onCreate, *list);
            QStringList items = list->Items();
            QStringList extra;
            GetSTRList(extra, c.Prop(QStringLiteral("Items")));
            items += extra;
            list->SetItems(items);
            QStringList display;
            GetSTRList(display, c.Prop(QStringLiteral("DispList")));
            // The display texts pair with the items by position, script-made ones included: one
            // item from OnCreate and two from Items need three display texts. With any other count
            // they are ignored and the items themselves show.
            if (!display.isEmpty() && display.size() == items.size()) {
                for (qsizetype i = 0; i < items.size(); ++i)
                    list->DispList.append(items.at(i) + u'=' + display.at(i));
            }
            // Must follow SetItems, since SetItemIndex checks the range against the present items
            // and turns an index outside it into -1. It also replaces a choice made by the
            // OnCreate function.
            list->SetItemIndex(StrToIntZero(expression(QStringLiteral("ItemIndex"))));
            break;
        }
        case 0: {
            QueryConditionValue *edit = value(QStringLiteral("_VALUE"));
            const QString enabled = c.Prop(QStringLiteral("Enabled")).trimmed();
            if (!enabled.isEmpty())
                edit->SetEnabled(ExpressionValue(enabled, Evaluate).toBool());
            // The raw property decides, not its result: an expression that yields an empty string
            // leaves the edit empty instead of showing the default. Without Text, Bak_Text is not
            // read at all.
            if (!c.Prop(QStringLiteral("Text")).trimmed().isEmpty()) {
                edit->SetBakText(expression(QStringLiteral("Bak_Text")));
                edit->SetText(expression(QStringLiteral("Text")));
            } else {
                edit->SetText(QStringLiteral("所有"));
                edit->SetBakText(QStringLiteral("-1"));
            }
            const QString corp = c.Prop(QStringLiteral("CorpNo")).trimmed();
            if (!corp.isEmpty())
                c.CorpNo = corp;
            const int count = StrToIntZero(c.Prop(QStringLiteral("EditButtons.Count")).trimmed());
            for (int i = 0; i < count; ++i) {
                const QString key = QStringLiteral("EditButtons[%1].").arg(i);
                Button b;
                b.Ellipsis = c.Prop(key + QStringLiteral("Style"))
                                 .trimmed()
                                 .compare(QStringLiteral("ebsEllipsisEh"), Qt::CaseInsensitive)
                    == 0;
                const QString action = c.Prop(key + QStringLiteral("OnClick")).trimmed();
                // Stores the spelling of the list whatever case the property uses, because
                // FixCompany compares Action exactly. An unknown action leaves it empty, but the
                // button is still added, so positions match the EditButtons indexes.
                for (const QString &a : actions()) {
                    if (a.compare(action, Qt::CaseInsensitive) == 0)
                        b.Action = a;
                }
                c.Buttons.push_back(b);
            }
            break;
        }
        default: break;
        }
        // Only now can Value find this condition. An expression or OnCreate function run for a row
        // therefore sees the values of earlier rows, not its own or later ones.
        m_items.push_back(std::move(c));
    }
}

// Expects the conditions made by Build; parameters that match none are ignored. When a name is
// repeated, the last line counts. A date that can't be read throws, leaving the presets of earlier
// conditions in place.
void QueryConditions::ApplyParameters(const QStringList &Parameters)
{
    QMap<QString, QString> p;
    for (const QString &line : Parameters) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            p.insert(line.left(eq).trimmed().toUpper(), line.mid(eq + 1));
    }
    auto has = [&](const QString &Key) { return p.contains(Key.toUpper()); };
    auto get = [&](const QString &Key) { return p.value(Key.toUpper()); };
    for (Condition &c : m_items) {
        const QString n = c.Row.Name;
        switch (c.Row.Type) {
        case 1: {
            QueryConditionValue *from = c.Values.at(0).get();
            QueryConditionValue *to = c.Values.at(1).get();
            if (has(n + QStringLiteral("_VALUE1.DateTime")))
                from->SetDateTime(parseDateTime(get(n + QStringLiteral("_VALUE1.DateTime"))));
            if (has(n + QStringLiteral("_VALUE2.DateTime")))
                to->SetDateTime(parseDateTime(get(n + QStringLiteral("_VALUE2.DateTime"))));
            // Tested after the single dates, so ALL wins over them when both are given.
            if (get(n).trimmed().compare(QStringLiteral("ALL"), Qt::CaseInsensitive) == 0) {
                from->SetDateTime(at(QDate(2000, 1, 1), 0, 0, 0));
                to->SetDateTime(at(QDate(2040, 12, 31), 0, 0, 0));
            }
            break;
        }
        case 2: {
            QueryConditionValue *v = c.Values.at(0).get();
            if (has(n + QStringLiteral("_VALUE.DateTime")))
                v->SetDateTime(parseDateTime(get(n + QStringLiteral("_VALUE.DateTime"))));
            // Without such a parameter the preset is an empty string, which matches neither word
            // and leaves the date alone.
            const QString preset = get(n).trimmed();
            if (preset.compare(QStringLiteral("MAX"), Qt::CaseInsensitive) == 0)
                v->SetDateTime(at(QDate(2040, 12, 31), 0, 0, 0));
            else if (preset.compare(QStringLiteral("MIN"), Qt::CaseInsensitive) == 0)
                v->SetDateTime(at(QDate(2000, 1, 1), 0, 0, 0));
            break;
        }
        case 3: {
            QueryConditionValue *v = c.Values.at(0).get();
            if (has(n + QStringLiteral("_VALUE.ItemIndex")))
                v->SetItemIndex(StrToIntZero(get(n + QStringLiteral("_VALUE.ItemIndex"))));
            // Text comes after ItemIndex and wins: with items A and B, index 0 and text B choose
            // B. A text that is no item clears the choice and is kept as free text.
            if (has(n + QStringLiteral("_VALUE.Text")))
                v->SetText(get(n + QStringLiteral("_VALUE.Text")));
            break;
        }
        case 0: {
            QueryConditionValue *v = c.Values.at(0).get();
            // Text and Bak_Text are preset independently. Giving Text alone leaves the value
            // behind it as Build set it, which is -1 for an edit without a Text property.
            if (has(n + QStringLiteral("_VALUE.Text")))
                v->SetText(get(n + QStringLiteral("_VALUE.Text")));
            if (has(n + QStringLiteral("_VALUE.Bak_Text")))
                v->SetBakText(get(n + QStringLiteral("_VALUE.Bak_Text")));
            break;
        }
        default: break;
        }
    }
}

// Can be called repeatedly, as it writes the same state each time. Fixed is not cleared here;
// conditions lose it when Build makes them anew.
void QueryConditions::FixCompany(const QString &CorpNo, const QString &Name)
{
    for (Condition &c : m_items) {
        bool company = c.Row.Name.compare(QStringLiteral("CORPNO"), Qt::CaseInsensitive) == 0;
        for (const Button &b : c.Buttons)
            company = company || b.Action == QStringLiteral("SelectCorp");
        // Only a text edit has the text and BAK_TEXT pair that holds a company, so a date or list
        // condition named CORPNO is left as it is.
        if (!company || c.Row.Type != 0 || c.Values.empty())
            continue;
        c.Fixed = true;
        QueryConditionValue &v = *c.Values.front();
        v.SetBakText(CorpNo);
        v.SetText(Name);
        v.SetEnabled(false);
    }
}

// Name includes the suffix: for a date range named DAY, day_value1 finds the start, while DAY
// alone finds nothing.
QueryConditionValue *QueryConditions::Value(const QString &Name) const
{
    for (const Condition &c : m_items) {
        for (const auto &v : c.Values) {
            if (v->objectName().compare(Name, Qt::CaseInsensitive) == 0)
                return v.get();
        }
    }
    return nullptr;
}

// Lists the values in row order, a date range giving its start and then its end. The pointers
// remain owned by the conditions.
std::vector<QueryConditionValue *> QueryConditions::AllValues() const
{
    std::vector<QueryConditionValue *> out;
    for (const Condition &c : m_items) {
        for (const auto &v : c.Values)
            out.push_back(v.get());
    }
    return out;
}

} // namespace quendix
