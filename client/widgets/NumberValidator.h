#pragma once

#include <QValidator>

class QLineEdit;

namespace quendix {

// The key filter of number boxes: takes only what is a number, or may still
// become one as it is typed ("", "-", "."), with at most Places decimals and
// as many whole digits as a four-place amount holds. "1.2.3", "1x3" or a
// letter never reach the box, so nothing typed is dropped at save.
class NumberValidator final : public QValidator
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NumberValidator)

public:
    NumberValidator(int Places, bool Negative, QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;
    // A lone sign or point left behind counts as an empty box.
    void fixup(QString &input) const override;

private:
    int m_places;
    bool m_negative;
};

// Makes Box a number box: Places 0 for whole numbers.
void SetNumberBox(QLineEdit *Box, int Places = 4, bool Negative = true);

} // namespace quendix
