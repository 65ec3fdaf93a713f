#pragma once

#include <QDateTime>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>

namespace quendix {

// The value of one condition control as scripts and templates see it, under
// the control's name (N_VALUE, N_VALUE1, N_VALUE2): the shown text and the
// value behind it (BAK_TEXT), a date-time, or a list's items and choice. The
// window's editors show and write these values; without a window they are
// the defaults and presets alone. Property names are given in the spellings
// scripts use (Text, TEXT ...), since script names are case-sensitive.
class QueryConditionValue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueryConditionValue)
    Q_PROPERTY(QString Text READ Text WRITE SetText NOTIFY Changed)
    Q_PROPERTY(QString TEXT READ Text WRITE SetText NOTIFY Changed)
    Q_PROPERTY(QString Bak_Text READ BakText WRITE SetBakText NOTIFY Changed)
    Q_PROPERTY(QString BAK_TEXT READ BakText WRITE SetBakText NOTIFY Changed)
    Q_PROPERTY(QDateTime DateTime READ DateTime WRITE SetDateTime NOTIFY Changed)
    Q_PROPERTY(QDateTime DATETIME READ DateTime WRITE SetDateTime NOTIFY Changed)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex NOTIFY Changed)
    Q_PROPERTY(int ITEMINDEX READ ItemIndex WRITE SetItemIndex NOTIFY Changed)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems NOTIFY Changed)
    Q_PROPERTY(QStringList ITEMS READ Items WRITE SetItems NOTIFY Changed)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled NOTIFY Changed)
    Q_PROPERTY(bool ENABLED READ Enabled WRITE SetEnabled NOTIFY Changed)
    Q_PROPERTY(QJSValue EditButtons READ EditButtons)

public:
    // Type: the condition's WHERE_TYPE.
    QueryConditionValue(const QString &Name, int Type, QObject *Parent = nullptr);

    int Type() const { return m_type; }

    // A list's text is its chosen item (empty without a choice); setting it
    // chooses the equal item, or none.
    QString Text() const;
    void SetText(const QString &Value);
    const QString &BakText() const { return m_bakText; }
    void SetBakText(const QString &Value);
    const QDateTime &DateTime() const { return m_dateTime; }
    void SetDateTime(const QDateTime &Value);
    int ItemIndex() const { return m_itemIndex; }
    void SetItemIndex(int Value);
    const QStringList &Items() const { return m_items; }
    void SetItems(const QStringList &Value);
    Q_INVOKABLE void AddItem(const QString &Item);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool Value);
    // item=display text lines of a list (DISPLIST); empty: the items show.
    QStringList DispList;
    // The display text of the chosen item.
    QString DisplayText() const;
    // The edit's buttons as scripts see them (EditButtons[i].OnClick);
    // null without a window or without buttons.
    QJSValue EditButtons() const { return m_editButtons; }
    void SetEditButtons(const QJSValue &Buttons) { m_editButtons = Buttons; }

Q_SIGNALS:
    void Changed();

private:
    int m_type;
    QString m_text;
    QString m_bakText;
    QDateTime m_dateTime;
    int m_itemIndex = -1;
    QStringList m_items;
    bool m_enabled = true;
    QJSValue m_editButtons{QJSValue::NullValue};
};

} // namespace quendix
