// The fixed keys of DocumentWindow's sheet-like windows (boxes and count
// sheets), which have no shortcut list.
#include "client/documents/DocumentWindow.h"

#include "client/widgets/PromptService.h"
#include "foundation/Decimal.h"
#include "foundation/Exception.h"

#include <QKeyEvent>
#include <QTimer>

#include <functional>
#include <optional>

namespace quendix {

bool DocumentWindow::sheetKey(const QKeyEvent &key)
{
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    const bool editing = Editing();
    std::function<void()> action;
    auto browsing = [&](bool when, void (DocumentWindow::*step)()) {
        if (when && !editing)
            action = [this, step] { (this->*step)(); };
    };
    switch (key.key()) {
    case Qt::Key_F5: browsing(true, &DocumentWindow::Add); break;
    case Qt::Key_A: browsing(ctrl, &DocumentWindow::Add); break;
    case Qt::Key_D: browsing(ctrl, &DocumentWindow::Delete); break;
    case Qt::Key_E: browsing(ctrl, &DocumentWindow::EditDocument); break;
    // Boxes are not printed.
    case Qt::Key_P: browsing(ctrl && !m_policy.plainHeader, &DocumentWindow::Print); break;
    case Qt::Key_PageDown: browsing(ctrl, &DocumentWindow::Next); break;
    case Qt::Key_PageUp: browsing(ctrl, &DocumentWindow::Prior); break;
    case Qt::Key_Home: browsing(ctrl, &DocumentWindow::First); break;
    case Qt::Key_End: browsing(ctrl, &DocumentWindow::Last); break;
    case Qt::Key_X:
        if (ctrl && !editing)
            action = [this] { close(); };
        break;
    case Qt::Key_T:
        if (ctrl && editing)
            action = [this] { CancelDocument(); };
        break;
    case Qt::Key_S:
        if (ctrl && editing)
            action = [this] { Save(); };
        break;
    case Qt::Key_F6:
        if (editing && m_lines.Active() && !m_lines.IsEmpty())
            action = [this] { typeLineQuantity(); };
        break;
    case Qt::Key_F7:
        if (editing)
            action = [this] { deleteLineAsked(); };
        break;
    default: break;
    }
    if (!action)
        return false;
    QTimer::singleShot(0, this, [this, action] { guarded(action); });
    return true;
}

void DocumentWindow::typeLineQuantity()
{
    const std::optional<QString> typed =
        Prompts().inputText(QStringLiteral("提示"), QStringLiteral("请输入数量"), QString(), false);
    if (!typed)
        return;
    if (!Decimal::fromString(typed->trimmed()))
        throw Exception(QStringLiteral("对不起，您输入的数值不正确"));
    SetLineField(m_lines.RecNo() - 1, m_lines.FieldIndex(u"QUANTITY"), typed->trimmed());
}

void DocumentWindow::deleteLineAsked()
{
    if (Prompts().question(QString(), QStringLiteral("是否删除这条商品？"), QuestionButtons::OkCancel,
                           PromptAnswer::Cancel, QuestionIcon::Warning)
            != PromptAnswer::Ok
        || m_lines.IsEmpty())
        return;
    m_lines.CheckBrowseMode();
    m_lines.Delete();
    refreshFooter();
}

} // namespace quendix
