#pragma once

#include "client/widgets/TCustomQovForm.h"
#include "client/widgets/TCustomQovFormClass.h"

class QPushButton;
class QTableWidget;

namespace quendix {

// Module 285, the plug-in manager: the rows of WG_MANAGER, who sees each,
// their design and their ".WG" files.
class TFRM_WGMANAGERClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    static const TFRM_WGMANAGERClass &Instance();
};

// USERID of a plug-in seen by nobody: not empty (that is everyone) and
// naming no user number.
inline constexpr char16_t NobodyUsers[] = u"\"\"";

class TFRM_WGMANAGER final : public TCustomQovForm
{
    Q_OBJECT

public:
    explicit TFRM_WGMANAGER(const TCustomQovFormClass &FormClass, QWidget *parent = nullptr);

    void Reload();
    // The commands of the buttons, acting on the current row.
    void Design();
    void Import();
    void Export();
    void Delete();
    void ChooseUsers();
    void AppendRow();

private:
    int currentId() const;
    void saveRow(int Row);
    void fillRow(int Row, int Id, int Type, const QString &Description, const QString &Users);
    // The row's TYPE: the choice, or the stored value when it is neither.
    int rowType(int Row) const;

    QTableWidget *m_grid = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_delete = nullptr;
    bool m_filling = false;
};

} // namespace quendix
