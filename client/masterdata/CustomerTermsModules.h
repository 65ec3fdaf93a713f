#pragma once

namespace quendix {

class KeyedRowsFormClass;

// The keyed-rows module windows of customer terms and stock limits.
const KeyedRowsFormClass &TFRM_PFZK_SPClass(); // 151, discounts by customer and goods
const KeyedRowsFormClass &TFRM_PFZK_SPFLClass(); // 165, by customer and goods category
const KeyedRowsFormClass &TFRM_XSTH_SPZKClass(); // 266, return rates by customer and goods
const KeyedRowsFormClass &TFRM_XSTH_SPFLZKClass(); // 267, by customer and goods category
const KeyedRowsFormClass &TFRM_CargoStoreLimitClass(); // 288, stock limits per store

} // namespace quendix
