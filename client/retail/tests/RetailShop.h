#pragma once

#include <QString>

#include <initializer_list>

namespace quendix::test {

// Company 0's one store 801 with no retail bills, stock or stores beside
// it, and the users who may sell from it.
void SetUpShop(std::initializer_list<int> Users);

// A goods item of the shop: its preset prices and its opening stock at
// store 801 (Quantity pieces worth Value, in the stock journal as row Row),
// sold in units of UnitTax pieces.
struct ShopGoods {
    const char *id;
    const char *name;
    const char *unit;
    int category;
    int purchase, wholesale, retail;
    int row, quantity, value;
    int unitTax = 1;
};
void AddShopGoods(std::initializer_list<ShopGoods> Goods);

} // namespace quendix::test
