#pragma once

#include "foundation/Variant.h"

#include <QJSValue>
#include <QStringList>

#include <vector>

class QJSEngine;

namespace quendix {

// Conversions between script values and the system's Variants.
Variant ToVariant(const QJSValue &Value);
QJSValue ToScriptValue(QJSEngine &Engine, const Variant &Value);
// A script array (or one value) as a list of Variants: the key and written
// values of the request functions.
std::vector<Variant> ToVariantList(const QJSValue &Value);
// A script array of texts; a text is split into its lines.
QStringList ToStringList(const QJSValue &Value);
// Empties a script array and fills it with Lines, so the caller's array
// object sees the change.
void FillScriptArray(QJSValue &Array, const QStringList &Lines);

} // namespace quendix

#include "foundation/Exception.h"

#include <QJSEngine>
#include <QObject>

#include <exception>
#include <type_traits>

namespace quendix {

// Runs a native call made from a script: a failure becomes a script error
// (an exception must not cross the engine), the result then its default.
template<class F> auto ScriptGuard(QObject *Self, F &&Call) -> decltype(Call())
{
    using R = decltype(Call());
    QString failure;
    try {
        if constexpr (std::is_void_v<R>) {
            Call();
            return;
        } else {
            return Call();
        }
    } catch (const Exception &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (QJSEngine *engine = qjsEngine(Self))
        engine->throwError(failure);
    if constexpr (!std::is_void_v<R>)
        return R{};
}

} // namespace quendix
