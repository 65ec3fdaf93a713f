/*
 * Asks the user for entries of a text list in a modal dialog and returns the names behind them.
 * GET_SELECT_LIST builds the form, runs it and reads Chosen while the form still exists. The
 * constructor fills one of two list widgets, a tick list for several entries or a plain list for
 * one, and m_multi decides later which of them counts. Items show the part after '=' but carry the
 * whole line under LineRole, which sorting, matching and the result rely on.
 */
#include "client/widgets/TFRM_SELECTCZRIGHT.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quendix {

namespace {

// Cuts at the first '=', so "12=a=b" gives "12"; a line without one is its own name.
QString rightNameOf(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.left(eq);
}

// "12=a=b" shows as "a=b", and "12=" as an entry without text.
QString shownOf(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.mid(eq + 1);
}

constexpr int LineRole = Qt::UserRole;

} // namespace

TFRM_SELECTCZRIGHT::TFRM_SELECTCZRIGHT(const QString &Caption, const QStringList &All, const QStringList &Selected,
                                       bool Multi, QWidget *parent)
    : QDialog(parent)
    , m_multi(Multi)
{
    setObjectName(QStringLiteral("TFRM_SELECTCZRIGHT"));
    setWindowTitle(Caption);
    resize(347, 283);

    m_src = new QListWidget(this);
    m_src->setObjectName(QStringLiteral("SrcList"));
    m_check = new QListWidget(this);
    m_check->setObjectName(QStringLiteral("CheckListBox1"));
    auto *ok = new QPushButton(QStringLiteral("确认"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    auto *tickAll = new QPushButton(QStringLiteral("全选"), this);
    tickAll->setObjectName(QStringLiteral("SpeedButton1"));
    // Beside 全选 the button that unticks every entry, not captioned as the
    // one that closes.
    auto *untickAll = new QPushButton(QStringLiteral("全不选"), this);
    untickAll->setObjectName(QStringLiteral("SpeedButton2"));
    // Push buttons in a dialog are auto-default unless told otherwise; here Enter is left to
    // keyPressEvent.
    for (QPushButton *b : {ok, cancel, tickAll, untickAll})
        b->setAutoDefault(false);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(tickAll);
    bottom->addWidget(untickAll);
    bottom->addStretch(1);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_src, 1);
    layout->addWidget(m_check, 1);
    layout->addLayout(bottom);

    QListWidget *shown = m_multi ? m_check : m_src;
    (m_multi ? m_src : m_check)->hide();
    tickAll->setVisible(m_multi);
    untickAll->setVisible(m_multi);
    for (const QString &line : All) {
        auto *item = new QListWidgetItem(shownOf(line));
        item->setData(LineRole, line);
        if (m_multi) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // An item gets its box from having a check state, not from the flag alone.
            item->setCheckState(Qt::Unchecked);
        }
        shown->addItem(item);
    }
    // The single list is sorted by the whole line, the check list keeps the order.
    if (!m_multi) {
        // takeItem hands the items over, so the list doesn't own them again until addItem. Text
        // order puts "10=A" before "2=B".
        QList<QListWidgetItem *> items;
        while (m_src->count() > 0)
            items.append(m_src->takeItem(0));
        std::sort(items.begin(), items.end(), [](QListWidgetItem *a, QListWidgetItem *b) {
            return a->data(LineRole).toString() < b->data(LineRole).toString();
        });
        for (QListWidgetItem *i : items)
            m_src->addItem(i);
    }
    for (const QString &wanted : Selected) {
        // A whole-line match wins over a name match: "5" finds "5=Open" in the second pass if no
        // line is just "5". Entries found in neither pass are skipped, and the last one matched
        // stays current.
        QListWidgetItem *match = nullptr;
        for (int i = 0; i < shown->count() && !match; ++i)
            if (shown->item(i)->data(LineRole).toString() == wanted)
                match = shown->item(i);
        for (int i = 0; i < shown->count() && !match; ++i)
            if (rightNameOf(shown->item(i)->data(LineRole).toString()) == wanted)
                match = shown->item(i);
        if (!match)
            continue;
        shown->setCurrentItem(match);
        if (m_multi)
            match->setCheckState(Qt::Checked);
    }
    if (!shown->currentItem() && shown->count() > 0)
        shown->setCurrentRow(0);

    // With several entries allowed, confirming with nothing ticked is valid and gives an empty
    // list.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (m_multi || m_src->currentItem())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(tickAll, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < m_check->count(); ++i)
            m_check->item(i)->setCheckState(Qt::Checked);
    });
    connect(untickAll, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < m_check->count(); ++i)
            m_check->item(i)->setCheckState(Qt::Unchecked);
    });
    connect(m_src, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

TFRM_SELECTCZRIGHT::~TFRM_SELECTCZRIGHT() = default;

QStringList TFRM_SELECTCZRIGHT::Chosen() const
{
    QStringList chosen;
    if (m_multi) {
        for (int i = 0; i < m_check->count(); ++i)
            if (m_check->item(i)->checkState() == Qt::Checked)
                chosen.append(rightNameOf(m_check->item(i)->data(LineRole).toString()));
    } else if (m_src->currentItem()) {
        chosen.append(rightNameOf(m_src->currentItem()->data(LineRole).toString()));
    }
    return chosen;
}

void TFRM_SELECTCZRIGHT::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool GET_SELECT_LIST(const QString &FCAPTION, QStringList &FALL_VALUE, const QStringList &FSELECT_VALUE, bool FMULTI)
{
    TFRM_SELECTCZRIGHT form(FCAPTION, FALL_VALUE, FSELECT_VALUE, FMULTI);
    if (form.exec() != QDialog::Accepted)
        return false;
    // The list now holds names in place of the name=value lines it came in with, so a caller that
    // wants to ask again must rebuild it.
    FALL_VALUE = form.Chosen();
    return true;
}

} // namespace quendix
