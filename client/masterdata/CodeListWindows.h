#pragma once

#include "client/masterdata/MasterDataListWindow.h"
#include "client/widgets/TCustomQovFormClass.h"

#include <functional>
#include <vector>

class QLineEdit;
class QToolButton;

namespace quendix {

// The two code lists the money and invoice documents choose from: the
// invoice kinds (FPML, kept by name with a tax rate) and the settlement
// methods (METHOD, one list of receipt methods KD 3 and one of payment
// methods KD 2). The documents store the kind's NAME and the method's
// METHODNAME as text. Both close only while no row is edited.
class CodeListWindow : public MasterDataListWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodeListWindow)

public:
    explicit CodeListWindow(const TCustomQovFormClass &FormClass, QWidget *parent = nullptr);
    ~CodeListWindow() override;

    bool canClose() override;
    virtual void Load() = 0;

protected:
    // The name typed, refused when empty or when Exists finds it, unless
    // an edited row keeps its own name.
    void checkName(const QString &Field, const QString &Empty, const std::function<bool(const QString &)> &Exists);
    bool confirmDelete();
    QLineEdit *addEdit(const QString &Field, const QString &Caption);
    void bindEdits();

    QString m_oldName;

private:
    std::vector<QLineEdit *> m_edits;
    bool m_bound = false;
};

// Module 12: the invoice kinds.
class TFRM_SKFPDEF final : public CodeListWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_SKFPDEF)

public:
    explicit TFRM_SKFPDEF(const TCustomQovFormClass &FormClass, QWidget *parent = nullptr);
    ~TFRM_SKFPDEF() override;
    void Load() override;
};

// Module 60: the settlement methods, "收款" (KD 3) and "付款" (KD 2).
class TwndSfkMethod final : public CodeListWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TwndSfkMethod)

public:
    explicit TwndSfkMethod(const TCustomQovFormClass &FormClass, QWidget *parent = nullptr);
    ~TwndSfkMethod() override;
    void Load() override;
    int Kind() const { return m_kind; }

    // The number of a new method: the largest plus one, never below 99,
    // which the rows shipped with the system keep for themselves.
    static int NextMethodNumber();

private:
    void pageChanged();

    QToolButton *m_receipts;
    QToolButton *m_payments;
    int m_kind = 3;
};

class TFRM_SKFPDEFClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    static const TFRM_SKFPDEFClass &Instance();
};

class TwndSfkMethodClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    static const TwndSfkMethodClass &Instance();
};

} // namespace quendix
