#pragma once

#include <QIcon>
#include <QList>

namespace quendix {

// The button glyphs of the windows' tool bars, by image index: 0 查询,
// 1 增加, 2 编辑, 3 删除, 4 保存, 5 取消, 6 审核, 7 反审核, 8 到顶, 9 上一条,
// 10 下一条, 11 到底, 12 打印, 13 退出, then the less common ones. The
// pictures are the 16-pixel symbolic icons of the Adwaita icon theme
// (package adwaita-icon-theme); Qt draws the disabled look from them. A
// picture that is not installed is an empty icon and a warning.
QList<QIcon> ButtonGlyphs();

} // namespace quendix
