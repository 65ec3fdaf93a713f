/*
 * Stores what a condition's editor, a script or a preset writes, and answers each write with the
 * one signal Changed, even when the value stays the same. A list's text comes from its index into
 * the items while that is valid, otherwise from a free text.
 */
#include "client/queries/QueryConditionValue.h"

namespace quendix {

QueryConditionValue::QueryConditionValue(const QString &Name, int Type, QObject *Parent)
    : QObject(Parent)
    , m_type(Type)
{
    setObjectName(Name);
}

QString QueryConditionValue::Text() const
{
    if (m_type != 3)
        return m_text;
    return m_itemIndex >= 0 && m_itemIndex < m_items.size() ? m_items.at(m_itemIndex) : m_text;
}

void QueryConditionValue::SetText(const QString &Value)
{
    // With items A and B, writing B gives index 1 and an empty m_text; writing X gives index -1
    // and keeps X in m_text. Of equal items the first is chosen.
    if (m_type == 3) {
        // An editable list keeps a text that is none of its items.
        m_itemIndex = int(m_items.indexOf(Value));
        m_text = m_itemIndex < 0 ? Value : QString();
    } else {
        m_text = Value;
    }
    Q_EMIT Changed();
}

void QueryConditionValue::SetBakText(const QString &Value)
{
    m_bakText = Value;
    Q_EMIT Changed();
}

void QueryConditionValue::SetDateTime(const QDateTime &Value)
{
    m_dateTime = Value;
    Q_EMIT Changed();
}

void QueryConditionValue::SetItemIndex(int Value)
{
    m_itemIndex = Value >= 0 && Value < m_items.size() ? Value : -1;
    m_text.clear();
    Q_EMIT Changed();
}

void QueryConditionValue::SetItems(const QStringList &Value)
{
    m_items = Value;
    // The position is kept, not the item: index 1 over A, B reads D once the items are C, D.
    if (m_itemIndex >= m_items.size())
        m_itemIndex = -1;
    Q_EMIT Changed();
}

void QueryConditionValue::AddItem(const QString &Item)
{
    m_items.append(Item);
    Q_EMIT Changed();
}

void QueryConditionValue::SetEnabled(bool Value)
{
    m_enabled = Value;
    Q_EMIT Changed();
}

QString QueryConditionValue::DisplayText() const
{
    const QString item = Text();
    for (const QString &line : DispList) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && line.left(eq) == item)
            return line.mid(eq + 1);
    }
    return item;
}

} // namespace quendix
