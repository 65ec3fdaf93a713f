#pragma once

#include "client/reports/ReportFormat.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace quendix {

// The size-table editor: choose the dataset, drag fields into the table's
// structure, set each column's kind, grouping, totals and visibility, and
// the size layers of the column spread over sizes. Edits go to a working
// copy that replaces the view only on OK.
class TCrossEditorForm final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCrossEditorForm)

public:
    // PlainTable hides the column kind: every column stays ordinary.
    TCrossEditorForm(const CrossViewProps &View, QStringList DataSets, std::vector<QStringList> Fields,
                     std::function<QStringList()> SizesInUse, QWidget *parent = nullptr, bool PlainTable = false);
    ~TCrossEditorForm() override;

    const CrossViewProps &Result() const { return m_work; }

    // The drag-and-drop steps of the structure list.
    void ChooseDataSet(int Index);
    void AddField(const QString &Field);
    void RemoveColumn(int Index);
    void MoveColumn(int From, int To);
    void SelectColumn(int Index);
    // The selected entry's text (the column's title) in the expression editor.
    void EditTitle();
    void SetKind(CrossColumn::Kind Kind);
    void AddLayer();
    void DeleteLayer();
    void AddSizes();
    void DeleteSize();

    void done(int result) override;

private:
    void showColumn();
    void showLayer();
    void showLook();
    void storeLook();
    CrossColumn *column();
    void fillColumns();
    QString validate() const;

    CrossViewProps m_work;
    QStringList m_dataSets;
    std::vector<QStringList> m_fields;
    std::function<QStringList()> m_sizesInUse;
    bool m_updating = false;
    int m_column = -1;

    QComboBox *m_dataSetBox = nullptr;
    QListWidget *m_fieldList = nullptr;
    QListWidget *m_columnList = nullptr;
    QGroupBox *m_props = nullptr;
    QLabel *m_kindLabel = nullptr;
    QComboBox *m_kind = nullptr;
    QCheckBox *m_group = nullptr, *m_total2 = nullptr, *m_total3 = nullptr, *m_visible = nullptr;
    QGroupBox *m_layers = nullptr;
    QListWidget *m_layerList = nullptr;
    QListWidget *m_sizeList = nullptr;
    std::vector<QLineEdit *> m_texts; // title, format, group, page and grand-total texts
    QComboBox *m_look = nullptr; // which text's look
    QCheckBox *m_lookBold = nullptr;
    std::vector<QLineEdit *> m_lookEdits; // size, frame sides, fill
};

} // namespace quendix
