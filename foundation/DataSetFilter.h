#pragma once

#include "foundation/FieldDef.h"
#include "foundation/Variant.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

namespace quendix {

// One condition of a dataset filter text ("NAME='x' and QTY>=2").
struct FilterCondition {
    enum Op { Eq, Ne, Lt, Le, Gt, Ge };
    int field;
    Op op;
    Variant value;
};

// Conditions joined by " and " outside quotes; values are quoted texts
// ('' for a quote), null, or numbers in the C locale. fieldIndex gives -1
// for an unknown name. Throws with a message naming the condition.
std::vector<FilterCondition> ParseFilter(const QString &conditions, const std::vector<FieldDef> &defs,
                                         const std::function<int(QStringView)> &fieldIndex);

// Whether a three-way comparison result satisfies op.
bool FilterHolds(FilterCondition::Op op, int comparison);

} // namespace quendix
