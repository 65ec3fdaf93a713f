/*
 * Asks a question with three buttons and returns which one was pressed. Each button stores its
 * answer in the dialog before ending it, and AskCopyRecords reads that answer after exec returns.
 */
#include "client/widgets/TFRM_COPY.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quendix {

TFRM_COPY::TFRM_COPY(const QString &Question, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FRM_COPY"));
    setWindowTitle(QStringLiteral("拷贝记录"));
    auto *label = new QLabel(Question.isEmpty() ? QStringLiteral("是否将所有的记录拷贝到目标？") : Question, this);
    label->setObjectName(QStringLiteral("Label1"));

    auto *buttons = new QHBoxLayout;
    // answer is captured by value, so each button keeps its own after the constructor has ended.
    const auto addButton = [&](const char *name, const QString &caption, CopyRecordsAnswer answer) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // Otherwise a focused button would become the default; this way Enter stays with btnYes.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, answer] {
            m_answer = answer;
            // Cancel and No both end as Rejected, so callers must read Answer to tell them apart.
            done(answer == CopyRecordsAnswer::Confirm ? Accepted : Rejected);
        });
        buttons->addWidget(b);
        return b;
    };
    addButton("btnYes", QStringLiteral("是"), CopyRecordsAnswer::Confirm)->setDefault(true);
    addButton("btnNo", QStringLiteral("否"), CopyRecordsAnswer::Cancel);
    addButton("btnAdvanced", QStringLiteral("高级"), CopyRecordsAnswer::No);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(buttons);
}

CopyRecordsAnswer AskCopyRecords(const QString &Question)
{
    TFRM_COPY dialog(Question);
    // The result of exec is ignored for that reason. Closing the dialog without a button sets no
    // answer, and Answer then returns the initial value.
    dialog.exec();
    return dialog.Answer();
}

} // namespace quendix
