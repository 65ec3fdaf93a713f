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
#include <QMenuBar>
#include <QPalette>
#include <QVBoxLayout>

namespace quendix {

namespace {

const QColor Strings(Qt::red);
const QColor Numbers(128, 128, 64);

QFont editorFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(13);
    return font;
}

QsciLexer *scriptLexer(QObject *parent)
{
    auto *lexer = new QsciLexerJavaScript(parent);
    lexer->setDefaultFont(editorFont());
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
        m_edit->setMarginWidth(0, QStringLiteral("00000"));
        m_edit->setMarginWidth(1, 11);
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
        if (Kind == ScriptEditorKind::Script)
            m_edit->setLexer(scriptLexer(m_edit));
        else if (Kind == ScriptEditorKind::Sql)
            m_edit->setLexer(sqlLexer(m_edit));
        m_edit->setText(Text);
        m_edit->setModified(false);
        m_edit->setReadOnly(ReadOnly);
        m_edit->setPaper(ReadOnly ? palette().color(QPalette::Window) : QColor(Qt::white));

        auto *menuBar = new QMenuBar(this);
        QMenu *menu = menuBar->addMenu(QStringLiteral("编辑(&E)"));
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
        layout->addWidget(m_edit);
    }

    bool Saved() const { return m_saved; }
    bool Changed() const { return m_edit->isModified(); }
    QString Text() const { return m_edit->text(); }

    // Esc closes through the same question as the window's close button.
    void reject() override { close(); }

protected:
    void closeEvent(QCloseEvent *Event) override
    {
        if (m_edit->isModified()) {
            switch (Prompts().question(QString(), QStringLiteral("内容已经修改,是否保存?"),
                                       QuestionButtons::YesNoCancel, PromptAnswer::Yes, QuestionIcon::Warning)) {
            case PromptAnswer::Yes: m_saved = true; break;
            case PromptAnswer::No: m_edit->setModified(false); break;
            default: Event->ignore(); return;
            }
        }
        Event->accept();
        done(m_saved ? Accepted : Rejected);
    }

private:
    QsciScintilla *m_edit = nullptr;
    bool m_saved = false;
};

} // namespace

bool ShowScriptEditor(bool ReadOnly, QString &Text, ScriptEditorKind Kind)
{
    TEditor editor(ReadOnly, Text, Kind);
    editor.exec();
    if (editor.Changed())
        Text = editor.Text();
    return editor.Saved();
}

} // namespace quendix
