#pragma once

#include <QLineEdit>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QAction;

namespace quendix {

// One button at the right end of a TQOV_DBEditEh. A click goes to the
// handlers of Clicked first; when none of them set Handled, the button's
// own work (Default) runs.
class TEditButtonEh final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEditButtonEh)

public:
    // TEditButtonStyleEh, in its order.
    enum ButtonStyle { ebsDropDownEh, ebsEllipsisEh, ebsGlyphEh, ebsUpDownEh, ebsPlusEh, ebsMinusEh };

    explicit TEditButtonEh(QLineEdit &Edit);
    ~TEditButtonEh() override;

    QAction *Action() const { return m_action; }
    int Style() const { return m_style; }
    void SetStyle(int Style);
    // A shortcut code of ShortCutCodes.h, 0 for none.
    int ShortCut() const { return m_shortCut; }
    void SetShortCut(int Code);
    // What the button does when no handler did it.
    std::function<void()> Default;

    // A click; true when a handler handled it (Default did not run).
    bool Click();

Q_SIGNALS:
    void Clicked(TEditButtonEh *Sender, bool &Handled);

private:
    QAction *m_action;
    int m_style = ebsEllipsisEh;
    int m_shortCut = 0;
};

// The text edit of a condition or a picker field: the shown text holds
// names for the user, BAK_TEXT the value behind them (numbers or codes
// joined by ",", "-1" for all); plain storage, empty at creation.
class TQOV_DBEditEh final : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TQOV_DBEditEh)
    Q_PROPERTY(QString BAK_TEXT READ BakText WRITE SetBakText NOTIFY BakTextChanged)

public:
    explicit TQOV_DBEditEh(QWidget *parent = nullptr);
    ~TQOV_DBEditEh() override;

    const QString &BakText() const { return m_bakText; }
    void SetBakText(const QString &Value);

    int ButtonCount() const { return static_cast<int>(m_buttons.size()); }
    // Button Index, or null.
    TEditButtonEh *Button(int Index) const;
    TEditButtonEh *AddButton();

Q_SIGNALS:
    void BakTextChanged();
    void DoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *Event) override;

private:
    QString m_bakText;
    std::vector<TEditButtonEh *> m_buttons;
};

} // namespace quendix
