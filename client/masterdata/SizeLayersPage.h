#pragma once

#include "foundation/ClientDataSet.h"

#include <QWidget>

class QListWidget;

namespace quendix {

class MasterDataListPanel;

// The size layers: named groups of sizes (CM_C_ORDER) and the sizes of each
// in their order (CM_C_ITEM, CM_INDEX ascending).
class SizeLayersPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SizeLayersPage)

public:
    explicit SizeLayersPage(QWidget *parent = nullptr);
    ~SizeLayersPage() override;

    MasterDataListPanel *Panel() const { return m_panel; }
    QListWidget *SizeList() const { return m_list; }
    bool IsEditing() const;
    void Load();

    // "第n层" with the smallest n from 0 that no layer has.
    static QString NextLayerName(const QStringList &Existing);

    bool AddLayer();
    // Appends Sizes to the current layer after its last one.
    bool AddSizes(const QStringList &Sizes);
    bool DeleteSize();
    // Moves the selected size one place up (-1) or down (1).
    bool MoveSize(int Direction);

private:
    QString currentLayer();
    void loadSizes();
    void beforePost();
    bool beforeDelete();
    void rewriteOrder(const QStringList &Order);
    void chooseSizes();

    MasterDataListPanel *m_panel;
    ClientDataSet m_items;
    QListWidget *m_list;
    QString m_oldName;
    QString m_shownLayer; // the layer whose sizes the list shows
    bool m_bound = false;
};

} // namespace quendix
