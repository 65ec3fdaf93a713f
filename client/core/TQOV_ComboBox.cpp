/*
 * Shows a display text in place of each item, while the items themselves stay as they are. The
 * delegate serves the drop-down list and paintEvent the closed box; both ask DisplayText, which
 * looks the item up in "key=text" lines.
 */
#include "client/core/TQOV_ComboBox.h"

#include <QStyledItemDelegate>
#include <QStylePainter>

namespace quendix {

namespace {

class DisplayDelegate final : public QStyledItemDelegate
{
public:
    explicit DisplayDelegate(TQOV_ComboBox *combo)
        : QStyledItemDelegate(combo)
        , m_combo(combo)
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = m_combo->DisplayText(index.row());
    }

private:
    TQOV_ComboBox *m_combo;
};

} // namespace

TQOV_ComboBox::TQOV_ComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setItemDelegate(new DisplayDelegate(this));
}

void TQOV_ComboBox::SetDISPLIST(const QStringList &List)
{
    m_displist = List;
    update();
}

QString TQOV_ComboBox::DisplayText(int Index) const
{
    if (Index < 0 || Index >= count())
        return QString();
    const QString item = itemText(Index);
    if (m_displist.isEmpty())
        return item;
    for (const QString &line : m_displist) {
        if (line.isEmpty())
            continue;
        // The key may itself start with "=": the separator is searched after it.
        const qsizetype eq = line.indexOf(u'=', 1);
        // The line "=a=Apple" gives the key "=a" and the text "Apple". A line without a separator
        // is all key, and its item shows as blank.
        const QString key = eq < 0 ? line : line.left(eq);
        if (key == item)
            return eq < 0 ? QString() : line.mid(eq + 1);
    }
    // With a display list set, an item that no line names shows as blank and not as its own text.
    return QString();
}

void TQOV_ComboBox::clear()
{
    QComboBox::clear();
    m_displist.clear();
}

void TQOV_ComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // Only the painted text is replaced. With nothing selected the index is -1 and the text is
    // empty.
    opt.currentText = DisplayText(currentIndex());
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

} // namespace quendix
