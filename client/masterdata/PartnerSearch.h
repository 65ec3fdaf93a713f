/*
 * Names the ways partners can be searched, gives the captions the search combo shows for them, and
 * builds the LIKE condition of a text search. The enum and the caption array are tied by position
 * alone, so a new kind goes into both at the same place.
 */
#pragma once

#include "foundation/SqlLiterals.h"

#include <QString>

namespace quendix::partner_search {

// The customers' search kinds, in the order of the combo.
enum SearchKind {
    // The value is the combo index: ByZip is 3, and CustomerSearchKinds[3] reads "邮编".
    ByNumberNameMnemonic,
    BySalesman,
    ByAddress,
    ByZip,
    ByContact,
    ByFax,
    ByPhone,
    ByFollowUpCount,
    ByFirstFollowUp,
    ByLastFollowUp,
    ByContactKind,
    ByStaff,
    ByOtherParty,
    ByFollowUpContent
};

inline constexpr const char *CustomerSearchKinds[] = {"编号+名称+助记码",
                                                      "业务员",
                                                      "地址",
                                                      "邮编",
                                                      "联系人",
                                                      "传真",
                                                      "电话",
                                                      "跟踪记录数（跟踪记录）",
                                                      "起始跟踪日期（跟踪记录）",
                                                      "最后跟踪日期（跟踪记录）",
                                                      "接触类型（跟踪记录）",
                                                      "我方人员（跟踪记录）",
                                                      "对方人员（跟踪记录）",
                                                      "跟踪内容（跟踪记录）"};

// Column LIKE '%Text%', Text taken literally.
inline QString contains(const QString &Column, const QString &Text)
{
    // Column enters the SQL as it stands, so pass a field name there; the quoting covers Text.
    return Column + QStringLiteral(" LIKE ") + QuoteLikePattern(Text, LikeMatch::Contains);
}

} // namespace quendix::partner_search
