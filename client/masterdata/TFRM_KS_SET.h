#pragma once

#include "client/masterdata/StyleItemGeneration.h"
#include "client/widgets/TCustomQovForm.h"

#include <QPixmap>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QComboBox;

namespace quendix {

class ClientDataSet;
class GoodsCategoryTree;
class MasterDataListPanel;
class TQOV_ComboBox;

// The style master: the goods category tree, the styles of the selected
// category, and each style's colours, sizes and picture. Every combination
// of a style's colours and sizes is a goods item, written when the style is
// saved or a colour or size is added. Saving or deleting a style, and adding
// or removing a colour or a size, each run in one server transaction.
class TFRM_KS_SET final
    : public TCustomQovForm
    , public StyleItemWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_KS_SET)

public:
    explicit TFRM_KS_SET(const TCustomQovFormClass &FormClass, QWidget *parent = nullptr);
    ~TFRM_KS_SET() override;

    // Loads the units, the tree, the styles of the root and the formula.
    void Open();
    // The styles of the selected category and its descendants; nothing
    // while a style is edited.
    void LoadList();

    void AddColours();
    void AddSizes();
    void DeleteColour();
    void DeleteSize();

    void LoadPicture();
    void SavePictureAs();
    void ClearPicture();
    bool HasPicture() const { return !m_image.isNull(); }

    void ShowDetail();
    void EditPrices();
    void EditOpening();
    void Print();

    MasterDataListPanel *Panel() const { return m_panel; }
    GoodsCategoryTree *Tree() const { return m_tree; }
    QListWidget *Colours() const { return m_colours; }
    QListWidget *Sizes() const { return m_sizes; }
    bool canClose() override;

    // StyleItemWindow
    QString CustomBarcodeFormula() const override { return m_customFormula; }
    TQovScript &Script() override { return *m_script; }
    TQOV_ExpressionCache &ExpressionCache() override { return *m_cache; }

    // The picture of a style on the server.
    static QString PicturePath(const QString &Style);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    QWidget *buildEditPanel();
    void fillCategories();
    void styleChanged();
    void showPicture();
    void setPicture(const QPixmap &Picture);
    void newRecord(ClientDataSet &ds);
    void beginEdit(ClientDataSet &ds);
    void beforePost(ClientDataSet &ds);
    bool beforeDelete(ClientDataSet &ds);
    void applyChanges();
    void saveStyle(ClientDataSet &ds);
    void deleteStyle(const QString &Style);
    void addAttributes(bool Colours);
    void deleteAttribute(bool Colours);
    // The style, colour and size chosen for detail, prices, opening stock;
    // false after the refusal when one is missing.
    bool chosenGoods(QString &Style, QString &Colour, QString &Size) const;
    bool browsingWithRows() const;
    QString currentStyle() const;

    MasterDataListPanel *m_panel;
    GoodsCategoryTree *m_tree;
    QListWidget *m_sizes = nullptr;
    QListWidget *m_colours = nullptr;
    QLabel *m_picture = nullptr;
    QLabel *m_noPicture = nullptr;
    QLineEdit *m_search = nullptr;
    QComboBox *m_unit = nullptr;
    TQOV_ComboBox *m_category = nullptr;
    TQOV_ComboBox *m_used = nullptr;
    QMenu *m_gridMenu = nullptr;
    QMenu *m_pictureMenu = nullptr;
    QPixmap m_image;
    QTemporaryDir m_temp;
    QString m_customFormula;
    QString m_oldCode;
    QString m_deleting;
    std::unique_ptr<TQovScript> m_script;
    std::unique_ptr<TQOV_ExpressionCache> m_cache;
    bool m_opened = false;
    int m_observer = 0;
};

} // namespace quendix
