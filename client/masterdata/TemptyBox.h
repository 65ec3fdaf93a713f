#pragma once

#include "client/widgets/TCustomQovForm.h"

class QRadioButton;

namespace quendix {

// The data clearing window: every company's documents and balances, those
// and the master data, or the documents and balances of the login company
// (the only choice of a branch). The server empties the tables in one
// transaction, so a failure leaves everything as it was.
class TemptyBox final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TemptyBox)

public:
    TemptyBox(const TCustomQovFormClass &FormClass, int Company, QWidget *parent = nullptr);
    ~TemptyBox() override;

Q_SIGNALS:
    // A step of the clearing is shown in the progress window.
    void stepShown(const QString &Text, int Position);

private:
    void okClicked();
    void runClearing(uint8_t Choice);

    QRadioButton *m_all;
    QRadioButton *m_everything;
    QRadioButton *m_company;
};

} // namespace quendix
