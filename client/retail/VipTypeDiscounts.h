#pragma once

namespace quendix {

// The category and the goods discounts of card type TypeNo (-1: sales
// without a card) of the login company, modal.
void ShowVipTypeCategoryDiscount(int TypeNo);
void ShowVipTypeGoodsDiscount(int TypeNo);

} // namespace quendix
