/*
 * A dialog that asks how a size grid is to be laid out. The column lists arrive as "field=caption"
 * lines; the boxes show the captions and keep the field names as item data, which Choice reads
 * back. SelectColorSizeLayout runs the dialog modally and hands the answers to the caller through
 * its reference parameters.
 */
#include "client/queries/TFrmVqgeSet.h"

#include "client/widgets/DialogButtons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace quendix {

namespace {

// Only the first "=" separates, so "CM=A=B" shows "A=B" and keeps "CM". An empty list leaves
// nothing selected, and the field read from it later is an empty string.
QComboBox *columnList(const QStringList &Columns, const QString &Name, QWidget *Parent)
{
    auto *combo = new QComboBox(Parent);
    combo->setObjectName(Name);
    for (const QString &c : Columns)
        combo->addItem(c.section(u'=', 1), c.section(u'=', 0, 0));
    combo->setCurrentIndex(Columns.isEmpty() ? -1 : 0);
    return combo;
}

} // namespace

TFrmVqgeSet::TFrmVqgeSet(const QStringList &SizeColumns, bool MultiLayer, const QStringList &CrossColumns,
                         QWidget *Parent)
    : QDialog(Parent)
{
    setObjectName(QStringLiteral("FrmVqgeSet"));
    setWindowTitle(QStringLiteral("服装二维显示方式"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_multi = new QCheckBox(QStringLiteral("多层显示"), this);
    m_multi->setObjectName(QStringLiteral("MultiLayerCheck"));
    m_multi->setChecked(MultiLayer);
    form->addRow(m_multi);
    m_size = columnList(SizeColumns, QStringLiteral("SizeColumn"), this);
    form->addRow(QStringLiteral("尺码列："), m_size);
    m_cross = new QCheckBox(QStringLiteral("交叉显示"), this);
    m_cross->setObjectName(QStringLiteral("CrossCheck"));
    form->addRow(m_cross);
    m_crossColumn = columnList(CrossColumns, QStringLiteral("QOV_ComboBox1"), this);
    form->addRow(QStringLiteral("横向列："), m_crossColumn);
    // The data column is chosen from the same list as the size column.
    m_dataColumn = columnList(SizeColumns, QStringLiteral("QOV_ComboBox2"), this);
    form->addRow(QStringLiteral("数据列："), m_dataColumn);
    layout->addLayout(form);
    const ConfirmButtons buttons =
        MakeConfirmButtons(*this, QStringLiteral("OkButton"), QStringLiteral("CancelButton"));
    layout->addLayout(buttons.row);
    connect(buttons.ok, &QPushButton::clicked, this, &QDialog::accept);
}

TFrmVqgeSet::~TFrmVqgeSet() = default;

bool TFrmVqgeSet::MultiLayer() const
{
    return m_multi->isChecked();
}

// The cross and data columns are filled in only while the cross box is checked; otherwise they
// keep their defaults, whatever the two lists show.
SizeGridChoice TFrmVqgeSet::Choice() const
{
    SizeGridChoice c;
    c.SizeColumn = m_size->currentData().toString();
    if (m_cross->isChecked()) {
        c.CrossColumn = m_crossColumn->currentData().toString();
        c.DataColumn = m_dataColumn->currentData().toString();
    }
    return c;
}

bool SelectColorSizeLayout(const QStringList &SizeColumns, bool &MultiLayer, const QStringList &CrossColumns,
                           SizeGridChoice &Choice)
{
    TFrmVqgeSet dialog(SizeColumns, MultiLayer, CrossColumns);
    // Without OK both reference parameters keep the caller's values.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    MultiLayer = dialog.MultiLayer();
    Choice = dialog.Choice();
    return true;
}

} // namespace quendix
