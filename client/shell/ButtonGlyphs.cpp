#include "client/shell/ButtonGlyphs.h"

#include <QLoggingCategory>
#include <QStandardPaths>
#include <QStringList>

namespace quendix {

namespace {

Q_LOGGING_CATEGORY(lcGlyphs, "quendix.client.glyphs")

// Folder of the theme inside the data folders, and the icon of each index.
constexpr const char *kThemeFolder = "icons/Adwaita/16x16/";
constexpr const char *kGlyphs[] = {
    "actions/edit-find", // 0 查询
    "actions/list-add", // 1 增加
    "actions/document-edit", // 2 编辑
    "actions/edit-delete", // 3 删除
    "actions/document-save", // 4 保存
    "actions/edit-undo", // 5 取消
    "emblems/emblem-ok", // 6 审核
    "actions/edit-clear", // 7 反审核
    "actions/go-top", // 8 到顶
    "actions/go-up", // 9 上一条
    "actions/go-down", // 10 下一条
    "actions/go-bottom", // 11 到底
    "actions/document-print", // 12 打印
    "actions/application-exit", // 13 退出
    "actions/document-open", // 14
    "actions/document-properties", // 15
    "actions/view-refresh", // 16
    "actions/document-send", // 17 付款
    "actions/view-list", // 18
    "legacy/system-users", // 19 权限
    "places/folder", // 20 库房
    "status/dialog-password", // 21 口令
    "actions/document-open-recent", // 22 跟踪记录
};

} // namespace

QList<QIcon> ButtonGlyphs()
{
    QList<QIcon> glyphs;
    for (const char *glyph : kGlyphs) {
        const QString name =
            QLatin1String(kThemeFolder) + QLatin1String(glyph) + QStringLiteral("-symbolic.symbolic.png");
        const QString file = QStandardPaths::locate(QStandardPaths::GenericDataLocation, name);
        if (file.isEmpty())
            qCWarning(lcGlyphs, "button glyph %s is not installed", qPrintable(name));
        glyphs << (file.isEmpty() ? QIcon() : QIcon(file));
    }
    return glyphs;
}

} // namespace quendix
