#pragma once

#include "foundation/Decimal.h"

#include <QString>

#include <functional>

namespace quendix {

class ClientDataSet;

// The rules of stock-taking lines: book figures from the stock of the
// counted store, the counted quantity and the differences.
namespace StockTakingRules {

// The rules after Field of the current line was set (the line in edit or
// insert): goods -> its location's book figures -> amount -> differences.
void Recalc(ClientDataSet &Line, const QString &Field, int CorpNo, int StoreNo);

// Appends one line for each goods item and location of the store that
// holds stock, with its book figures, from the store's stock query (2110;
// refused without the right to it); Step is called once per row.
struct Filled {
    Decimal pieces; // the book quantities' sum
    int lines = 0;
};
Filled Fill(ClientDataSet &Lines, int CorpNo, int StoreNo, const std::function<void(int Row, int Rows)> &Step);

// The store's stock quantity, as the stock table holds it.
Decimal StoreStock(int CorpNo, int StoreNo);

} // namespace StockTakingRules
} // namespace quendix
