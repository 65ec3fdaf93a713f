// The keys of DocumentWindow: the type's shortcut list or fixed keys, the
// sheet-like windows' (boxes and count sheets) own, and the keys of the
// entry fields and the grid.
#include "client/documents/DocumentWindow.h"

#include "client/documents/DocumentLineGrid.h"
#include "client/documents/DocumentTypes.h"
#include "client/shell/GoodsScanning.h"
#include "client/shell/GridClipboard.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/ShortCutCodes.h"
#include "foundation/Decimal.h"
#include "foundation/Exception.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <optional>

namespace quendix {

// Turns keys and double clicks into document actions. eventFilter handles double clicks, drops key
// presses that belong elsewhere or were already seen at a child widget, then tries the sheet keys
// or the shortcut table, F4, and, during editing, the keys of the entry fields and the grid.
// Shortcuts go through runCommand, which decides by the editing state what may run; sheetKey makes
// the same split for its windows. Commands, sheet keys and F4 are queued with a zero timer, while
// the field and grid keys act at once.
bool DocumentWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick && m_contract && watched == m_contract) {
        if (m_contract->isEnabled())
            QTimer::singleShot(0, this, [this] { guarded([&] { LinkOrder(); }); });
        return true;
    }
    // A double click on a box with a picker button presses the button.
    if (event->type() == QEvent::MouseButtonDblClick && watched)
        for (const auto &picker : m_pickerButtons)
            if (watched == picker.first.data()) {
                QAction *button = picker.second;
                // The action is the timer's context object, so the trigger is dropped if the
                // action is destroyed before the event loop gets to it.
                QTimer::singleShot(0, button, [button] { button->trigger(); });
                return true;
            }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    // Keys of a dialog over the window are the dialog's; a window shown
    // modally itself still takes its own.
    QWidget *modal = QApplication::activeModalWidget();
    if (!w || (w != this && !isAncestorOf(w)) || (modal && modal != window()))
        return false;
    // A key its widget leaves goes on to the parents, and this filter sees
    // it again at each of them: act on it once.
    if (event == m_lastKey && m_lastKeyTarget && w != m_lastKeyTarget && w->isAncestorOf(m_lastKeyTarget))
        return false;
    m_lastKey = event;
    m_lastKeyTarget = w;
    auto *key = static_cast<QKeyEvent *>(event);
    // Zero stands for no shortcut. Sheet-like windows skip the conversion, so the command block
    // below does not run for them and their commands come from sheetKey.
    const int code = m_policy.sheetKeys ? 0 : KeySequenceToShortCut(QKeySequence(key->keyCombination()));
    if (m_policy.sheetKeys && sheetKey(*key))
        return true;
    if (code != 0) {
        QString command;
        if (m_policy.fixedKeys.empty()) {
            for (const StringObjectList::Line &line : ShortcutList())
                if (line.object == code) {
                    command = line.text;
                    break;
                }
        } else {
            for (const auto &[fixed, name] : m_policy.fixedKeys)
                if (fixed == code) {
                    command = name;
                    break;
                }
        }
        // Queuing does not consume the key: the checks below still see it, and unless one of them
        // returns true it goes on to its widget. A shortcut on F2 pressed in the partner box
        // during editing would run its command and open the partner picker too.
        if (!command.isEmpty())
            QTimer::singleShot(0, this, [this, command] { guarded([&] { runCommand(command); }); });
    }
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // F4 stands before the editing test because it also works in browsing, where colourSizeMatrix
    // hands the lines on as read-only. For a type with either of these two commands it is not
    // taken here.
    if (key->key() == Qt::Key_F4 && key->modifiers() == Qt::NoModifier && m_policy.goodsLines
        && !m_type.hasCommand(QStringLiteral("选择进货单")) && !m_type.hasCommand(QStringLiteral("选择销售单"))) {
        QTimer::singleShot(0, this, [this] { guarded([&] { colourSizeMatrix(); }); });
        return true;
    }
    if (Editing()) {
        // The paste is consumed even when lines may not be added by hand, so the grid does not
        // handle it in its own way instead.
        if (key->matches(QKeySequence::Paste) && m_policy.goodsLines && w == m_grid) {
            if (linesAddedByHand()) {
                guarded([&] { PasteRowsFromClipboard(m_lines, [this](ClientDataSet &l) { goodsFill(l); }); });
                refreshFooter();
            }
            return true;
        }
        if (enter && w == m_input && m_input->isEnabled()) {
            guarded([&] { scanCodes(); });
            return true;
        }
        // F3 settles a pending line edit, then moves to the scan box and steps to the next scan
        // mode. It does not return true, so the widget it was pressed in receives the key as well.
        if (key->key() == Qt::Key_F3) {
            guarded([&] { m_lines.CheckBrowseMode(); });
            if (m_input->isEnabled()) {
                m_input->setFocus();
                NextScanMode(m_scanMode);
            }
        }
        if (enter && w == m_partner && !m_partner->text().trimmed().isEmpty()) {
            guarded([&] { searchPartner(); });
            return true;
        }
        if (key->key() == Qt::Key_F2 && w == m_input && m_input->isEnabled() && m_policy.goodsLines) {
            guarded([&] { editCodes(); });
            return true;
        }
        if (key->key() == Qt::Key_F2 && w == m_partner) {
            guarded([&] { pickPartner(); });
            return true;
        }
        if (key->key() == Qt::Key_F2 && m_contract && w == m_contract) {
            guarded([&] { LinkOrder(); });
            return true;
        }
        if (key->key() == Qt::Key_F2 && w == m_salespersonEdit) {
            guarded([&] { pickSalesperson(); });
            return true;
        }
        // A row being inserted has no place in the grid's model: new lines
        // come from the goods picker (or a scan), then are edited in place.
        if (key->key() == Qt::Key_Insert && w == m_grid && m_policy.goodsLines) {
            if (linesAddedByHand())
                guarded([&] { pickGoods(); });
            return true;
        }
    }
    return false;
}

// The editing state splits the commands into two sets: cancel, save and the line commands during
// editing, the browsing list otherwise. typeCommand comes first in both states and can take the
// command over. A command that does not fit the state is ignored without a message.
void DocumentWindow::runCommand(const QString &command)
{
    static const QStringList browsing{
        QStringLiteral("付款"),     QStringLiteral("收款"),       QStringLiteral("查询单据"),
        QStringLiteral("增加单据"), QStringLiteral("编辑单据"),   QStringLiteral("删除单据"),
        QStringLiteral("审核单据"), QStringLiteral("反审核单据"), QStringLiteral("打印单据"),
        QStringLiteral("单据到顶"), QStringLiteral("上一张单据"), QStringLiteral("下一张单据"),
        QStringLiteral("单据到底"), QStringLiteral("退出")};
    static const QStringList lineCommands{QStringLiteral("单据折扣"), QStringLiteral("修改明细折扣"),
                                          QStringLiteral("修改明细单价"), QStringLiteral("修改明细数量"),
                                          QStringLiteral("删除明细")};
    if (typeCommand(command))
        return;
    // Where the log takes the button's caption, a key writes it as the
    // button would.
    auto logged = [this](const char16_t *caption) {
        if (m_policy.log.captions)
            logCaption(QString::fromUtf16(caption));
    };
    // A command, the caption the log writes for it and the step it runs.
    struct Step {
        const char16_t *command;
        const char16_t *caption;
        void (DocumentWindow::*run)();
    };
    // Runs the first step whose command matches and reports whether one did. The caption is logged
    // before the step, so it is written even when the step then throws; captions that
    // captionAfterChecks names are left out here.
    auto runStep = [&](std::initializer_list<Step> steps) {
        for (const Step &step : steps) {
            if (command != step.command)
                continue;
            if (step.caption && !captionAfterChecks(QString::fromUtf16(step.caption)))
                logged(step.caption);
            (this->*step.run)();
            return true;
        }
        return false;
    };
    if (Editing()) {
        if (!runStep({{u"取消单据", u"取消", &DocumentWindow::CancelDocument},
                      {u"保存单据", u"保存", &DocumentWindow::Save}})
            && lineCommands.contains(command) && m_lines.Active() && !m_lines.IsEmpty()) {
            // The empty row below the lines is no line: a line's command there
            // would change the one above it. The bill's discount is the bill's.
            if (command != u"单据折扣" && m_lineGrid && m_lineGrid->OnInsertionRow())
                return;
            lineCommand(command);
        }
        // The browsing list is not reached during editing, so a shortcut for 退出 does not close the
        // window until the document is saved or cancelled.
        return;
    }
    if (!browsing.contains(command) || m_header.state() != ClientDataSet::State::Browse)
        return;
    // Both 付款 and 收款 pass the browsing list, but the one equal to the policy's caption settles.
    // With 收款 configured, 付款 matches no step below and does nothing; module 0 turns settling off.
    if (command == m_policy.settlement.caption && m_policy.settlement.module != 0) {
        Settle();
        return;
    }
    if (runStep({{u"查询单据", nullptr, &DocumentWindow::Query},
                 {u"增加单据", u"增加", &DocumentWindow::Add},
                 {u"编辑单据", u"编辑", &DocumentWindow::EditDocument},
                 {u"删除单据", u"删除", &DocumentWindow::Delete},
                 {u"审核单据", u"审核", &DocumentWindow::Audit},
                 {u"反审核单据", u"反审核", &DocumentWindow::ReverseAudit},
                 {u"打印单据", nullptr, &DocumentWindow::Print},
                 {u"单据到顶", nullptr, &DocumentWindow::First},
                 {u"上一张单据", nullptr, &DocumentWindow::Prior},
                 {u"下一张单据", nullptr, &DocumentWindow::Next},
                 {u"单据到底", nullptr, &DocumentWindow::Last}}))
        return;
    if (command == u"退出")
        close();
}

// Returns true when the key became a queued action. Ctrl has to be the sole modifier, so
// Ctrl+Shift+S does not save, while F5, F6 and F7 are taken with whatever modifiers are held. A
// key that does not fit the editing state is left alone: Ctrl+A adds a document in browsing, but
// during editing it stays with the entry field.
bool DocumentWindow::sheetKey(const QKeyEvent &key)
{
    // Keys of the numeric keypad carry an extra flag; without removing it Ctrl+Home on the keypad
    // would fail the exact comparison with Ctrl.
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    const bool editing = Editing();
    std::function<void()> action;
    // The action copies this and the step instead of referring to the locals, because it runs
    // after sheetKey has returned.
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

// The typed number goes through SetLineField, so the recalculation, the cancel on a refused value
// and the footer come from writeLineField. A closed prompt changes nothing.
void DocumentWindow::typeLineQuantity()
{
    const std::optional<QString> typed =
        Prompts().inputText(QStringLiteral("提示"), QStringLiteral("请输入数量"), QString(), false);
    if (!typed)
        return;
    if (!Decimal::fromString(typed->trimmed()))
        throw Exception(QStringLiteral("对不起，您输入的数值不正确"));
    // RecNo counts from 1 and SetLineField takes rows from 0: record 3 is passed as row 2 and
    // turned back into 3 there.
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
