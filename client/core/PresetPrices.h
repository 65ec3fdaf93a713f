#pragma once

#include "foundation/Variant.h"

#include <QString>

namespace quendix {

// The preset prices of goods Id for company CorpNo, read by the database
// function GET_YDJ: Fields is a ";" list of JHDJ1 (purchase), XSDJ1
// (wholesale) and LSDJ1 (retail) in any case, or of their kinds 1, 2 and 3.
// One name gives a currency value, several an array in list order. Another
// name throws "去得预订价出错，传入的字段参数非法" before any request.
Variant GET_YDJ(int CorpNo, const QString &Fields, const QString &Id);

} // namespace quendix
