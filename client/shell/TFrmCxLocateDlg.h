#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

namespace quendix {

class ClientDataSet;

// Finds a record of a grid by the text of one column and focuses it.
class TFrmCxLocateDlg final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmCxLocateDlg)

public:
    enum TMatchType { MtLocal, MtExact, MtHead };
    enum TLookUpType { LtDown, LtUp };
    enum TFieldSelection { FsAllField, FsVisibleField, FsCustomField };
    enum TDefaultButtonType { DbFindFirst, DbFindNext };

    explicit TFrmCxLocateDlg(QWidget *parent = nullptr);
    ~TFrmCxLocateDlg() override;

    TMatchType MatchType() const { return m_matchType; }
    void SetMatchType(TMatchType Type);
    TLookUpType LookUpType() const { return m_down ? LtDown : LtUp; }
    void SetLookUpType(TLookUpType Type);
    bool SearchCyc() const;
    void SetSearchCyc(bool Cyclic);
    TFieldSelection FieldSelection() const { return m_fieldSelection; }
    void SetFieldSelection(TFieldSelection Selection) { m_fieldSelection = Selection; }
    TDefaultButtonType DefaultButton() const { return m_defaultButton; }
    void SetDefaultButton(TDefaultButtonType Button);
    // The grid to search. With DataSet (the dataset a DataSetModel of the
    // view shows) blob and picture columns are left out of the field list.
    void SetDataView(QTableView *View, const ClientDataSet *DataSet = nullptr);
    void SetMCaption(const QString &Caption);

    // Loads the field list and shows the dialog modally; when no column
    // qualifies it warns instead. Returns true.
    bool ShowLocateDialog();
    // False when no column qualifies.
    bool LoadFieldList();
    // The buttons "第一个" and "下一个".
    void FindFirst();
    void FindNext();

private:
    bool isBlobColumn(int Column) const;
    int recordCount() const;
    int focusedRecord() const;
    void focusRecord(int Record);
    void chooseField(int Entry);
    // Checks the column and the value; false (after a warning) when one is missing.
    bool ready();
    void search(int Start);
    int findByText(int Start, const QString &Text, bool Partial) const;
    int findContaining(int Start, const QString &Text) const;

    TMatchType m_matchType = MtHead;
    bool m_down = true;
    TFieldSelection m_fieldSelection = FsVisibleField;
    TDefaultButtonType m_defaultButton = DbFindNext;
    QTableView *m_view = nullptr;
    const ClientDataSet *m_dataSet = nullptr;
    int m_column = -1;
    int m_nextStart = 0;

    QComboBox *m_fields = nullptr;
    QLineEdit *m_value = nullptr;
    QRadioButton *m_head = nullptr;
    QRadioButton *m_exact = nullptr;
    QRadioButton *m_local = nullptr;
    QRadioButton *m_downButton = nullptr;
    QRadioButton *m_upButton = nullptr;
    QCheckBox *m_cyclic = nullptr;
    QPushButton *m_first = nullptr;
    QPushButton *m_next = nullptr;
};

} // namespace quendix
