/*
 * Splits name=value lines at their first "=" and finds them by name without regard to case, in a
 * StringObjectList as well as in a plain QStringList. Both searches run from the front and stop at
 * the first match, so a later line with the same name is never reached by name. The value lookups
 * and HasParam rest on the index or -1 that these searches return.
 */
#include "client/widgets/StringObjectList.h"

namespace quendix {

namespace {

QString nameOf(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.left(eq);
}

// A line without "=" is skipped, although nameOf would return it whole: for "A", "a=1", "A=2" the
// name "A" gives index 1.
qsizetype indexOfName(const QStringList &lines, const QString &name)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.indexOf(u'=') >= 0 && nameOf(line).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

QString StringObjectList::Names(int index) const
{
    return nameOf(Strings(index));
}

QString StringObjectList::ValueFromIndex(int index) const
{
    const QString &line = Strings(index);
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.mid(eq + 1);
}

int StringObjectList::IndexOfName(const QString &Name) const
{
    for (int i = 0; i < Count(); ++i) {
        if (Strings(i).indexOf(u'=') >= 0 && Names(i).compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString StringObjectList::Values(const QString &Name) const
{
    const int i = IndexOfName(Name);
    return i < 0 ? QString() : ValueFromIndex(i);
}

QStringList StringObjectList::ToStringList() const
{
    QStringList out;
    out.reserve(Count());
    for (const Line &l : m_lines)
        out.append(l.text);
    return out;
}

QString ParamValue(const QStringList &Params, const QString &Name)
{
    const qsizetype i = indexOfName(Params, Name);
    // Cuts at the first "=" only, so "Filter=a=b" yields "a=b".
    return i < 0 ? QString() : Params.at(i).mid(Params.at(i).indexOf(u'=') + 1);
}

// Tells an empty value from a missing one, which ParamValue answers alike: "x=" counts as present,
// a bare "x" does not.
bool HasParam(const QStringList &Params, const QString &Name)
{
    return indexOfName(Params, Name) >= 0;
}

} // namespace quendix
