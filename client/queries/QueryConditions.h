#pragma once

#include "client/queries/QueryConditionValue.h"
#include "client/queries/QueryDefinition.h"
#include "foundation/Variant.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace quendix {

// The conditions of a stored query without their editors: built from the
// condition rows with their defaults ("[expression]" values of WhereProp,
// list items, the dates of the current month), then preset from the
// parameters another window opened the query with.
class QueryConditions final
{
public:
    // The value of an expression (the text between the brackets); throws
    // its error.
    using Evaluator = std::function<Variant(const QString &Expression)>;
    // Calls the global script's function Function with the list.
    using ListCreator = std::function<void(const QString &Function, QueryConditionValue &List)>;

    struct Button {
        bool Ellipsis = false;
        QString Action; // "SelectCorp" ... ; empty: none
    };
    struct Condition {
        QueryConditionRow Row;
        QMap<QString, QString> Props; // keys upper case
        std::vector<std::unique_ptr<QueryConditionValue>> Values; // N_VALUE, or N_VALUE1 and N_VALUE2
        QString CorpNo = QStringLiteral("CORPNO"); // company condition of a store picker
        std::vector<Button> Buttons;
        bool Fixed = false; // a company condition held at the login company
        QString Prop(const QString &Key) const { return Props.value(Key.toUpper()); }
    };

    QueryConditions() = default;
    QueryConditions(const QueryConditions &) = delete;
    QueryConditions &operator=(const QueryConditions &) = delete;

    // Fails with "对不起，条件名称“N”不是有效的名称" or "...重复" for a name
    // that cannot name a control; Now is the clock's time.
    void Build(const std::vector<QueryConditionRow> &Rows, const Evaluator &Evaluate, const ListCreator &Create,
               const QDateTime &Now);
    // name=value lines: N_VALUE.Text, N_VALUE.Bak_Text, N_VALUE.ItemIndex,
    // N_VALUE1.DateTime ..., N=ALL/MAX/MIN; names in any case.
    void ApplyParameters(const QStringList &Parameters);

    std::vector<Condition> &Items() { return m_items; }
    const std::vector<Condition> &Items() const { return m_items; }
    // Holds every company condition (named CORPNO or picked by SelectCorp)
    // at the company CorpNo named Name, not enabled: a user without the
    // right to query other companies' data. Called again before each run,
    // so neither a script nor an edit moves it.
    void FixCompany(const QString &CorpNo, const QString &Name);

    // The value named Name (any case), or null.
    QueryConditionValue *Value(const QString &Name) const;
    std::vector<QueryConditionValue *> AllValues() const;

    // A WhereProp value: "[expr]..." is the expression's value, anything
    // else the text itself.
    static Variant ExpressionValue(const QString &Text, const Evaluator &Evaluate);

private:
    std::vector<Condition> m_items;
};

} // namespace quendix
