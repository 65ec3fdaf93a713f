#pragma once

#include <QStyledItemDelegate>

#include <map>

namespace quendix {

// Shows a grid column of codes by their words (a staff number by the name,
// a state 1/2 as "使用"/"停用"); a code without a word shows as it is.
class CodeTextDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodeTextDelegate)

public:
    CodeTextDelegate(std::map<int, QString> Texts, QObject *parent);
    QString displayText(const QVariant &value, const QLocale &locale) const override;

private:
    std::map<int, QString> m_texts;
};

} // namespace quendix
