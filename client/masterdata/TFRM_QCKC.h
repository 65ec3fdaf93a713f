#pragma once

#include "foundation/ClientDataSet.h"

#include <QDialog>
#include <QString>

#include <map>

class QLabel;
class QModelIndex;
class QPushButton;
class QTableView;

namespace quendix {

class DataSetModel;

// The opening stock of one goods item in every store of one company, at the
// store's default location or at a chosen one. Each posted row is written
// at once through the server's opening-stock routine, which books the
// opening into the stock journal and works out the stock on hand itself:
// the figures shown before the write are only a preview.
class TFRM_QCKC final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_QCKC)

public:
    TFRM_QCKC(int CorpNo, const QString &GoodsId, QWidget *parent = nullptr);
    ~TFRM_QCKC() override;

    // Loads the stock rows and the stores and adds a row for each store that
    // has none. False, after telling the user, when the company has no store.
    bool Load();

    ClientDataSet &DataSet() { return m_rows; }
    QTableView *Grid() const { return m_grid; }
    // The buttons' actions.
    void EditRow();
    void SaveRow();
    void CancelRow();
    // The location picker of the current row.
    void ChooseLocation();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildColumns();
    void loadPlace(int Hw);
    void write();
    void updateState();
    void updateFooter();

    int m_corpNo;
    QString m_goodsId;
    ClientDataSet m_rows;
    ClientDataSet m_places;
    std::map<int, QString> m_storeNames;
    std::map<int, QString> m_locationNames;
    DataSetModel *m_model = nullptr;
    QTableView *m_grid;
    QLabel *m_footer;
    QPushButton *m_edit;
    QPushButton *m_save;
    QPushButton *m_cancel;
    QPushButton *m_close;
    // Set while the window itself posts: no write, no preview rules.
    bool m_quiet = false;
    int m_observer = 0;
};

// Opens the opening stock of GoodsId for company CorpNo modally.
void EditOpeningStock(int CorpNo, const QString &GoodsId);

} // namespace quendix
