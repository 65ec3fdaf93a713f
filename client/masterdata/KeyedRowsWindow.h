#pragma once

#include "client/masterdata/KeyedRowsEditor.h"
#include "client/widgets/TCustomQovForm.h"
#include "client/widgets/TCustomQovFormClass.h"

#include <functional>
#include <memory>

namespace quendix {

// A module window made of one keyed-rows editor; "退  出" closes it with OK.
class KeyedRowsWindow final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyedRowsWindow)

public:
    KeyedRowsWindow(const TCustomQovFormClass &FormClass, KeyedRowsConfig Config, QWidget *parent = nullptr);
    ~KeyedRowsWindow() override;

    KeyedRowsEditor *Editor() const { return m_editor; }

private:
    KeyedRowsEditor *m_editor;
};

// The module class of a keyed-rows window: its number, description and
// the rights list "菜单及操作权限;基础数据;营业准备" with "增加" (1), "编辑" (2)
// and "删除" (3). Setup gives the window its caption, extra controls and
// rows; Execute checks the access right, then shows the window modally.
class KeyedRowsFormClass final : public TCustomQovFormClass
{
public:
    using Setup = std::function<void(KeyedRowsWindow &)>;
    KeyedRowsFormClass(int ModuleId, QString Description, std::function<KeyedRowsConfig()> Config, Setup SetUp);

    QString GetDescription() const override { return m_description; }
    int GetModuleId() const override { return m_moduleId; }
    void GetRightsList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    // The window, set up and loaded, not yet shown (Execute shows it).
    std::unique_ptr<KeyedRowsWindow> CreateWindow() const;

private:
    int m_moduleId;
    QString m_description;
    std::function<KeyedRowsConfig()> m_config;
    Setup m_setUp;
};

} // namespace quendix
