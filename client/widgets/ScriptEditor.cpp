/*
 * Runs a modal text editor over a caller's string and gives the edited text back when the user
 * agrees to save. The editor widget's modified flag carries the outcome: it decides whether
 * closing asks a question, and after the dialog ends it decides whether the caller's string is
 * overwritten. Scripts also get a side list of functions, read from a registered source each time
 * an editor is built; choosing an entry turns its declaration into a call and inserts it. The
 * source must therefore be registered before the editor opens, or the list is empty.
 */
#include "client/widgets/ScriptEditor.h"

#include "client/widgets/PromptService.h"

// The library's headers use Qt's keywords, which the build switches off.
#define slots Q_SLOTS
#define signals Q_SIGNALS
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>
#undef signals
#undef slots

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMutex>
#include <QMutexLocker>
#include <QPalette>
#include <QRegularExpression>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quendix {

namespace {

// Guards the function object held by listSource, which SetScriptFunctionList replaces and
// functionList calls. The lock is not recursive and is held while the source runs, so a source
// must not call SetScriptFunctionList itself.
QMutex g_listLock;
std::function<std::vector<ScriptFunctionInfo>()> &listSource()
{
    // A local static is built on the first call, so a source can be registered whatever the order
    // in which static objects are initialised.
    static std::function<std::vector<ScriptFunctionInfo>()> source;
    return source;
}

std::vector<ScriptFunctionInfo> functionList()
{
    const QMutexLocker lock(&g_listLock);
    // Calling an empty std::function throws, so an unregistered source is tested first and gives
    // an empty list.
    return listSource() ? listSource()() : std::vector<ScriptFunctionInfo>{};
}

// The script library's functions by category; Enter or a double click on
// one inserts its call at the cursor.
class FunctionList final : public QTreeWidget
{
public:
    explicit FunctionList(QWidget *parent)
        : QTreeWidget(parent)
    {
        setObjectName(QStringLiteral("FunctionList"));
        setHeaderHidden(true);
        for (const ScriptFunctionInfo &f : functionList()) {
            // Without the recursive flag the search covers top-level items, so a declaration that
            // equals a category name is not taken for one. Categories A, B, A give two nodes in
            // order of first appearance, with the third function filed under the first node.
            const QList<QTreeWidgetItem *> found = findItems(f.Category, Qt::MatchExactly);
            QTreeWidgetItem *category = found.isEmpty() ? new QTreeWidgetItem(this, {f.Category}) : found.first();
            auto *item = new QTreeWidgetItem(category, {f.Declaration});
            // The description is stored as it came, even when empty; the tooltip has its own
            // fallback, and the label under the list reads this role and applies another.
            item->setData(0, Qt::UserRole, f.Description);
            item->setToolTip(0, f.Description.isEmpty() ? f.Declaration : f.Description);
        }
        expandAll();
    }

    // Receives the declaration of the chosen function. While it is empty, choose refuses and Enter
    // and double clicks keep the tree's normal behaviour.
    std::function<void(const QString &)> Chosen;

protected:
    void keyPressEvent(QKeyEvent *Event) override
    {
        // Return is the main key and Enter the one on the number pad. A key that was used is not
        // passed on, so the dialog does not see it as well.
        if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && choose(currentItem()))
            return;
        QTreeWidget::keyPressEvent(Event);
    }

    void mouseDoubleClickEvent(QMouseEvent *Event) override
    {
        if (!choose(currentItem()))
            QTreeWidget::mouseDoubleClickEvent(Event);
    }

private:
    bool choose(const QTreeWidgetItem *Item)
    {
        // An item without a parent is a category, which has no call to insert; refusing it lets a
        // double click still fold or unfold the branch.
        if (!Item || !Item->parent() || !Chosen)
            return false;
        Chosen(Item->text(0));
        return true;
    }
};

const QColor Strings(Qt::red);
const QColor Numbers(128, 128, 64);

// 13 pixels at 96 dpi. QScintilla reads only a point size: given a pixel
// size it draws its glyphs a few pixels high.
QFont editorFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    // Points are 1/72 inch, so 10 points come to 10 * 96 / 72 = 13.3 pixels at 96 dpi.
    font.setPointSize(10);
    return font;
}

QsciLexer *scriptLexer(QObject *parent)
{
    // The editor does not take ownership of a lexer given to setLexer, so the parent passed here
    // is what deletes it.
    auto *lexer = new QsciLexerJavaScript(parent);
    lexer->setDefaultFont(editorFont());
    // Style -1 stands for every style, so no token class keeps the lexer's own font.
    lexer->setFont(editorFont(), -1);
    for (int style : {QsciLexerJavaScript::Comment, QsciLexerJavaScript::CommentLine, QsciLexerJavaScript::CommentDoc,
                      QsciLexerJavaScript::CommentLineDoc})
        lexer->setColor(Qt::gray, style);
    lexer->setColor(Qt::blue, QsciLexerJavaScript::Keyword);
    lexer->setColor(Numbers, QsciLexerJavaScript::Number);
    for (int style : {QsciLexerJavaScript::DoubleQuotedString, QsciLexerJavaScript::SingleQuotedString})
        lexer->setColor(Strings, style);
    return lexer;
}

QsciLexer *sqlLexer(QObject *parent)
{
    auto *lexer = new QsciLexerSQL(parent);
    lexer->setDefaultFont(editorFont());
    lexer->setFont(editorFont(), -1);
    for (int style :
         {QsciLexerSQL::Comment, QsciLexerSQL::CommentLine, QsciLexerSQL::CommentDoc, QsciLexerSQL::CommentLineHash})
        lexer->setColor(QColor(64, 128, 128), style);
    for (int style : {QsciLexerSQL::Keyword, QsciLexerSQL::KeywordSet5, QsciLexerSQL::KeywordSet7})
        lexer->setColor(Qt::blue, style);
    lexer->setColor(Qt::magenta, QsciLexerSQL::KeywordSet6);
    lexer->setColor(Numbers, QsciLexerSQL::Number);
    for (int style : {QsciLexerSQL::DoubleQuotedString, QsciLexerSQL::SingleQuotedString})
        lexer->setColor(Strings, style);
    return lexer;
}

// The dialog behind ShowScriptEditor. Esc, reject and the close button all end in closeEvent, the
// one place that asks about saving and ends the modal loop. Saved and Changed are meant to be read
// after exec returns.
class TEditor final : public QDialog
{
public:
    TEditor(bool ReadOnly, const QString &Text, ScriptEditorKind Kind)
        : QDialog(QApplication::activeWindow())
    {
        setObjectName(QStringLiteral("Teditor"));
        setWindowTitle(QStringLiteral("编辑公式"));
        resize(640, 480);
        m_edit = new QsciScintilla(this);
        m_edit->setObjectName(QStringLiteral("Editor"));
        m_edit->setUtf8(true);
        m_edit->setFont(editorFont());
        m_edit->setMarginsFont(editorFont());
        m_edit->setMarginType(0, QsciScintilla::NumberMargin);
        // The width is measured from this text in the margin font, hence after setMarginsFont; it
        // leaves room for five digits.
        m_edit->setMarginWidth(0, QStringLiteral("00000"));
        m_edit->setMarginWidth(1, 11);
        // The mask has one bit for each marker number: marker 0 is bit 0, value 1. The click
        // handler tests the same bit, so a different marker number means changing the mask, the
        // test and the add and delete calls together.
        m_edit->setMarginMarkerMask(1, 1);
        m_edit->setMarginSensitivity(1, true);
        m_edit->markerDefine(QsciScintilla::Bookmark, 0);
        // A click in the gutter sets or clears a bookmark on that line.
        connect(m_edit, &QsciScintilla::marginClicked, this, [this](int, int Line, Qt::KeyboardModifiers) {
            if (m_edit->markersAtLine(Line) & 1)
                m_edit->markerDelete(Line, 0);
            else
                m_edit->markerAdd(Line, 0);
        });
        // A lexer brings its own fonts and colours; plain text gets none and keeps the font set on
        // the editor above.
        if (Kind == ScriptEditorKind::Script)
            m_edit->setLexer(scriptLexer(m_edit));
        else if (Kind == ScriptEditorKind::Sql)
            m_edit->setLexer(sqlLexer(m_edit));
        m_edit->setText(Text);
        // Set after the text is loaded, so that just the user's edits raise the question on
        // closing and count for Changed.
        m_edit->setModified(false);
        // The window sees Esc before the editor, which would keep it.
        m_edit->installEventFilter(this);
        m_edit->viewport()->installEventFilter(this);
        m_edit->setReadOnly(ReadOnly);
        m_edit->setPaper(ReadOnly ? palette().color(QPalette::Window) : QColor(Qt::white));

        auto *menuBar = new QMenuBar(this);
        QMenu *menu = menuBar->addMenu(QStringLiteral("编辑(&E)"));
        // Each row gives a menu text, its shortcut and the editor method it runs. The texts are
        // narrow UTF-8 literals and are converted with fromUtf8 below; a new entry needs a method
        // without parameters that returns nothing.
        const struct {
            const char *text;
            QKeySequence keys;
            void (QsciScintilla::*slot)();
        } items[] = {
            {"撤销", QKeySequence(Qt::CTRL | Qt::Key_Z), &QsciScintilla::undo},
            {"重做", QKeySequence(Qt::CTRL | Qt::Key_Y), &QsciScintilla::redo},
            {"剪贴", QKeySequence(Qt::CTRL | Qt::Key_X), &QsciScintilla::cut},
            {"复制", QKeySequence(Qt::CTRL | Qt::Key_C), &QsciScintilla::copy},
            {"粘贴", QKeySequence(Qt::CTRL | Qt::Key_V), &QsciScintilla::paste},
        };
        for (const auto &item : items)
            menu->addAction(QString::fromUtf8(item.text), item.keys, m_edit, item.slot);

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setMenuBar(menuBar);
        if (Kind == ScriptEditorKind::Script)
            layout->addWidget(withFunctionList(ReadOnly));
        else
            layout->addWidget(m_edit);
    }

    bool Saved() const { return m_saved; }
    bool Changed() const { return m_edit->isModified(); }
    QString Text() const { return m_edit->text(); }

    // Esc closes through the same question as the window's close button.
    void reject() override { close(); }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(Event);
            // Esc with a modifier still goes to the editor. Returning true for plain Esc keeps the
            // key from it, even when the user cancels the question and the window stays open.
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                close();
                return true;
            }
        }
        return QDialog::eventFilter(Watched, Event);
    }

    void closeEvent(QCloseEvent *Event) override
    {
        // Unmodified text closes without a question and leaves m_saved false, so the caller is
        // told that nothing was saved.
        if (m_edit->isModified()) {
            switch (Prompts().question(QString(), QStringLiteral("内容已经修改,是否保存?"),
                                       QuestionButtons::YesNoCancel, PromptAnswer::Yes, QuestionIcon::Warning)) {
            // Yes leaves the modified flag set, which makes ShowScriptEditor copy the text; No
            // clears it, so the caller's string stays untouched. Any other answer keeps the window
            // open with the edits in place.
            case PromptAnswer::Yes: m_saved = true; break;
            case PromptAnswer::No: m_edit->setModified(false); break;
            default: Event->ignore(); return;
            }
        }
        Event->accept();
        // The base closeEvent is not called, since it would call reject, which here leads back to
        // close; done ends the modal loop instead.
        done(m_saved ? Accepted : Rejected);
    }

private:
    // Builds the script layout: the editor left, the function list with its description right. The
    // splitter takes over both widgets, so the editor is not added to the dialog's layout
    // separately.
    QWidget *withFunctionList(bool ReadOnly)
    {
        resize(900, 520);
        auto *side = new QWidget;
        auto *list = new FunctionList(side);
        auto *about = new QLabel(side);
        about->setObjectName(QStringLiteral("FunctionDescription"));
        about->setWordWrap(true);
        about->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto *sideLayout = new QVBoxLayout(side);
        sideLayout->setContentsMargins(0, 0, 0, 0);
        sideLayout->addWidget(list, 1);
        sideLayout->addWidget(about);
        connect(list, &QTreeWidget::currentItemChanged, about, [about](const QTreeWidgetItem *Item) {
            // A category, or no current item, has nothing to describe, so the previous function's
            // text is removed.
            if (!Item || !Item->parent()) {
                about->clear();
                return;
            }
            const QString description = Item->data(0, Qt::UserRole).toString();
            about->setText(description.isEmpty() ? Item->text(0) : Item->text(0) + u'\n' + description);
        });
        // In a read-only editor Chosen stays empty: the list can be browsed and described but
        // inserts nothing.
        if (!ReadOnly)
            list->Chosen = [this](const QString &Declaration) {
                const QString call = ScriptCallText(Declaration);
                int line = 0;
                int index = 0;
                // The position is read before the insertion, which does not move the cursor, and
                // is then advanced by the call's length: from index 4, inserting the 7 characters
                // of "F(A, B)" puts the cursor at 11.
                m_edit->getCursorPosition(&line, &index);
                m_edit->insert(call);
                m_edit->setCursorPosition(line, index + int(call.size()));
                m_edit->setFocus();
            };
        auto *splitter = new QSplitter(this);
        splitter->addWidget(m_edit);
        splitter->addWidget(side);
        splitter->setStretchFactor(0, 3);
        splitter->setStretchFactor(1, 2);
        return splitter;
    }

    QsciScintilla *m_edit = nullptr;
    bool m_saved = false;
};

} // namespace

void SetScriptFunctionList(std::function<std::vector<ScriptFunctionInfo>()> Source)
{
    const QMutexLocker lock(&g_listLock);
    listSource() = std::move(Source);
}

// Takes the name and the parameter groups between semicolons, then the names before each group's
// colon. "function F(A, B: string; const C: Integer; D: Integer = 0)" gives "F(A, B, C)": the
// first group yields two names, the second loses its const, and the last is skipped for its
// default.
QString ScriptCallText(const QString &Declaration)
{
    // The parameter list is optional, so "procedure P;" gives "P()". Text that starts with neither
    // keyword is returned trimmed.
    static const QRegularExpression head(QStringLiteral("^\\s*(?:function|procedure)\\s+(\\w+)\\s*(?:\\(([^)]*)\\))?"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = head.match(Declaration);
    if (!m.hasMatch())
        return Declaration.trimmed();
    // A default such as ';' must not split the parameters.
    static const QRegularExpression quoted(QStringLiteral("'[^']*'"));
    QStringList names;
    // Quoted text is emptied but the equals sign stays, so "S: string = ';'" becomes "S: string =
    // ''" and is still recognised as having a default.
    for (const QString &group : m.captured(2).replace(quoted, QStringLiteral("''")).split(u';', Qt::SkipEmptyParts)) {
        // Parameters with a default may be left out of the call.
        if (group.contains(u'='))
            continue;
        // Trimming comes first because the mode pattern is anchored at the start and groups after
        // a semicolon usually begin with a space. The pattern also demands a space after the word,
        // so a parameter called "constant" keeps its name.
        QString list = group.section(u':', 0, 0).trimmed();
        static const QRegularExpression mode(QStringLiteral("^(?:var|const|out)\\s+"),
                                             QRegularExpression::CaseInsensitiveOption);
        list.remove(mode);
        for (const QString &name : list.split(u',', Qt::SkipEmptyParts))
            names.append(name.trimmed());
    }
    return m.captured(1) + u'(' + names.join(QStringLiteral(", ")) + u')';
}

bool ShowScriptEditor(bool ReadOnly, QString &Text, ScriptEditorKind Kind)
{
    TEditor editor(ReadOnly, Text, Kind);
    editor.exec();
    // The flag is still set here after Yes and cleared after No, so Text changes just when true is
    // returned.
    if (editor.Changed())
        Text = editor.Text();
    return editor.Saved();
}

} // namespace quendix
