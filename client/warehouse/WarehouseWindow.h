#pragma once

#include "client/documents/DocumentWindow.h"

#include <QHash>

class QComboBox;

namespace quendix {

// What a warehouse type names besides the document frame: its stores (one,
// two of the login company, or two of chosen companies), how a new line is
// placed and priced, and who a new document's handler is.
struct WarehouseLayout {
    enum class Sides { None, One, Two, Companies };
    Sides sides = Sides::One;
    // Header fields of the store the goods leave (or the one store) and of
    // the store they enter; with Companies also the two companies.
    QString outStore = QStringLiteral("STORENO");
    QString inStore;
    QString outCorp;
    QString inCorp;
    QString outStoreLabel = QStringLiteral("库  房：");
    QString inStoreLabel;
    QString outCorpLabel;
    QString inCorpLabel;
    // true: a new line goes to a location of the out-store that holds the
    // goods and is priced at the average cost there, repriced whenever its
    // location changes; false: the default location and the preset price.
    bool costAtLocation = true;
    // Warn (system switch 1) when a line's quantity exceeds the out-store's
    // stock; the line is still taken.
    bool stockWarning = true;
    // The user a new document's handler starts with; -1 none, TheUser the
    // one logged on.
    static constexpr int TheUser = -2;
    int firstHandler = -1;
    // The refusals of a new document with fewer than two stores in the
    // out-store list or fewer than two companies; empty: no such check.
    QString twoStoresNeeded;
    QString twoCompaniesNeeded;
};

// The warehouse document window: the document window with store (and
// company) controls in the header, the line rules of stock documents
// (location and cost), the location pickers of both sides and the save
// checks of the stores and the handler. Each warehouse type is this window
// with its policy and layout; a type that needs more derives from it.
class WarehouseWindow : public DocumentWindow
{
    Q_OBJECT
public:
    WarehouseWindow(const DocumentWindowClass &FormClass, DocumentPolicy Policy, WarehouseLayout Layout,
                    QWidget *parent = nullptr);

    const WarehouseLayout &Layout() const { return m_layout; }
    // The chosen company and store of each side; -1 when none is chosen.
    // Without companies both sides are the login company.
    int OutCorpNo() const;
    int OutStoreNo() const;
    int InCorpNo() const;
    int InStoreNo() const;
    TQOV_ComboBox *OutStoreCombo() const { return m_outStore; }
    TQOV_ComboBox *InStoreCombo() const { return m_inStore; }
    QComboBox *OutCorpCombo() const { return m_outCorp; }
    QComboBox *InCorpCombo() const { return m_inCorp; }

    void RecalcLineFields(const QString &FieldName) override;
    // Locations show by name.
    bool LineDisplayText(const QString &Field, const QVariant &Value, QString &Text) const override;

protected:
    void beforeAdd() override;
    void documentAdded() override;
    void headerShown(ClientDataSet::Notice Notice) override;
    void saveCheck() override;
    // The stores' names as STORENAME (the first store box) and STORENAME2.
    std::vector<std::pair<QString, QString>> printedNames() const override;
    void writeHeader() override;
    void goodsFilled(ClientDataSet &Lines) override;
    bool linePicked(const QString &Field) override;
    void goodsScope(int &CorpNo, int &StoreNo) override;

    // Store and company changes while editing: each line is placed (and
    // priced) again in the new store.
    void outStoreChanged();
    void inStoreChanged();
    void outCorpChanged(int UserId);
    void inCorpChanged();

private:
    void fillStores();
    void showStores();
    void pickLocation(const QString &Field, int CorpNo, TQOV_ComboBox *Store);
    void forEachLine(const std::function<void(ClientDataSet &)> &Change);
    void warnOnStock(ClientDataSet &Lines);

    WarehouseLayout m_layout;
    TQOV_ComboBox *m_outStore = nullptr;
    TQOV_ComboBox *m_inStore = nullptr;
    QComboBox *m_outCorp = nullptr;
    QComboBox *m_inCorp = nullptr;
    // Set while the window itself fills or selects the combos.
    bool m_filling = false;
    bool m_corpsLoaded = false;
    // Location names of the company of the first document shown.
    QHash<int, QString> m_locations;
    bool m_locationsLoaded = false;
};

} // namespace quendix
