#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace quendix {

// A list of text lines, each carrying an integer object: the module classes
// answer their rights, commands and parameters this way (the object is a
// right item number, a shortcut code or a parameter kind). Lines of the form
// name=value are looked up by name case-insensitively.
class StringObjectList
{
public:
    struct Line {
        QString text;
        int object = 0;
    };

    void Add(const QString &text, int object = 0) { m_lines.push_back({text, object}); }
    void Clear() { m_lines.clear(); }
    int Count() const { return static_cast<int>(m_lines.size()); }
    bool IsEmpty() const { return m_lines.empty(); }

    const QString &Strings(int index) const { return m_lines.at(static_cast<size_t>(index)).text; }
    void SetString(int index, const QString &text) { m_lines.at(static_cast<size_t>(index)).text = text; }
    int Objects(int index) const { return m_lines.at(static_cast<size_t>(index)).object; }
    void SetObject(int index, int object) { m_lines.at(static_cast<size_t>(index)).object = object; }

    // The part before the first "=" (the whole line without one), and the rest.
    QString Names(int index) const;
    QString ValueFromIndex(int index) const;
    // The first line whose name equals Name, or -1.
    int IndexOfName(const QString &Name) const;
    // The value of the first line named Name, "" when there is none.
    QString Values(const QString &Name) const;

    QStringList ToStringList() const;

    auto begin() const { return m_lines.begin(); }
    auto end() const { return m_lines.end(); }

private:
    std::vector<Line> m_lines;
};

// The value of the first name=value line of Params named Name ("" when none):
// how modules read the parameters their Execute is given.
QString ParamValue(const QStringList &Params, const QString &Name);
bool HasParam(const QStringList &Params, const QString &Name);

} // namespace quendix
