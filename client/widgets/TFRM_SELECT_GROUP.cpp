/*
 * Offers a list of texts as radio buttons in a modal dialog and returns the position of the picked
 * one. SHOW_SELECT_GROUP refuses an empty list, runs the form and turns a cancel into -1. The
 * button group ties it together: its ids are the list positions, so ItemIndex needs no lookup.
 */
#include "client/widgets/TFRM_SELECT_GROUP.h"

#include "client/widgets/StringObjectList.h"
#include "foundation/Exception.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quendix {

TFRM_SELECT_GROUP::TFRM_SELECT_GROUP(const QString &Caption, const StringObjectList &Items, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TFRM_SELECT_GROUP"));
    setWindowTitle(Caption.isEmpty() ? QStringLiteral("选择") : Caption);

    auto *box = new QGroupBox(this);
    box->setObjectName(QStringLiteral("RadioGroup1"));
    auto *boxLayout = new QVBoxLayout(box);
    m_group = new QButtonGroup(this);
    const QFontMetrics metrics(font());
    // Starts at 200 pixels and grows to the widest text. A widest text of 260 gives a dialog 300
    // wide; four items at a font height of 15 give 4 * 15 + 150 = 210 in height.
    int width = std::max(200, metrics.horizontalAdvance(Caption));
    int preselected = 0;
    bool found = false;
    for (int i = 0; i < Items.Count(); ++i) {
        auto *radio = new QRadioButton(Items.Strings(i), box);
        radio->setObjectName(QStringLiteral("RadioItem%1").arg(i));
        m_group->addButton(radio, i);
        boxLayout->addWidget(radio);
        width = std::max(width, metrics.horizontalAdvance(Items.Strings(i)));
        // found is needed because preselected is 0 both by default and for a marked first item;
        // without it a later marked item would take over.
        if (!found && Items.Objects(i) == 1) {
            preselected = i;
            found = true;
        }
    }
    // The group has no button 0 when Items is empty, hence the null test.
    if (QAbstractButton *b = m_group->button(preselected))
        b->setChecked(true);

    auto *ok = new QPushButton(QStringLiteral("确认"), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("BitBtn2"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(ok);
    bottom->addStretch(1);
    bottom->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(box, 1);
    layout->addLayout(bottom);
    resize(width + 40, metrics.height() * Items.Count() + 150);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFRM_SELECT_GROUP::~TFRM_SELECT_GROUP() = default;

int TFRM_SELECT_GROUP::ItemIndex() const
{
    // Gives -1 when no button is checked.
    return m_group->checkedId();
}

void TFRM_SELECT_GROUP::keyPressEvent(QKeyEvent *event)
{
    // Confirms directly and returns, so QDialog doesn't go on to press a default button for the
    // same key.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

int SHOW_SELECT_GROUP(const QString &FCAPTION, const StringObjectList &FITEM_VALUE)
{
    if (FITEM_VALUE.IsEmpty())
        throw Exception(QStringLiteral("调用选择窗体出错，没有项目！"));
    TFRM_SELECT_GROUP form(FCAPTION, FITEM_VALUE);
    return form.exec() == QDialog::Accepted ? form.ItemIndex() : -1;
}

} // namespace quendix
