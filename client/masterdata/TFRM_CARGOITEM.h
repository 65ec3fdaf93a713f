#pragma once

#include "client/widgets/TCustomQovForm.h"
#include "foundation/ClientDataSet.h"

#include <QStringList>

#include <map>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quendix {

// The goods card of one goods item: its attributes (most of them the
// style's), who made and changed it, and the preset prices of a chosen
// company with the rates they make against the tag price. In edit mode
// the stock limits, the barcode, the finished-product code and the prices
// can be changed; one save writes the goods row and the prices together.
class TFRM_CARGOITEM final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_CARGOITEM)

public:
    explicit TFRM_CARGOITEM(const TCustomQovFormClass &FormClass, QWidget *parent = nullptr);
    ~TFRM_CARGOITEM() override;

    // Loads goods GoodsId (a pattern when it holds "%", its only wildcard): empty boxes
    // when there is no such row.
    void LoadGoods(const QString &GoodsId);
    // Browse mode: everything read-only but the company list.
    void EnterBrowseMode();
    // Edit mode; false, after telling the user, without the right.
    bool EnterEditMode();
    bool IsEditing() const { return m_mode == 1; }
    // Fills the company list and shows the prices of the company the login
    // company's price policy names.
    void PrepareCompanies();
    // Shows category CatNo's name in place of the goods row's.
    void ShowCategory(int CatNo);
    // The caller's list dataset, whose current row follows each save.
    void SetListDataSet(ClientDataSet *ListDataSet) { m_list = ListDataSet; }
    // In edit mode saves and goes back to browse mode (false after a
    // refusal, shown, or a cancel); in browse mode closes the card.
    bool Save();

private:
    QLineEdit *addText(const QString &Field);
    void companyChanged();
    void pricesChanged();
    void ratesChanged(QLineEdit *Rate);
    void pickFinishedProduct();
    void copyToClipboard(const QString &Field);
    // Down and Up move along the attribute and price controls.
    void moveFocus(QWidget *From, int Step);
    bool eventFilter(QObject *Watched, QEvent *Event) override;

    int m_mode = 0;
    QString m_loadedBarcode;
    int m_catNo = -1;
    Variant m_createDate;
    ClientDataSet m_row;
    ClientDataSet *m_list = nullptr;
    bool m_updating = false;
    std::map<QString, QLineEdit *> m_texts;
    std::vector<QWidget *> m_focusOrder;
    // Captions a click marks with "*" or unmarks.
    std::vector<QLabel *> m_captions;
    QComboBox *m_unit;
    QLineEdit *m_category;
    QLineEdit *m_editDate;
    QLineEdit *m_editUser;
    QLineEdit *m_createUser;
    QLineEdit *m_createDateBox;
    QCheckBox *m_barcodeUnique;
    QPushButton *m_extraCodes;
    QComboBox *m_corps;
    QLineEdit *m_purchase;
    QLineEdit *m_wholesale;
    QLineEdit *m_tag;
    QLineEdit *m_wholesaleRate;
    QLineEdit *m_purchaseRate;
    QPushButton *m_edit;
    QPushButton *m_save;
};

} // namespace quendix
