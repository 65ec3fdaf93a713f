#pragma once

#include "foundation/FieldDef.h"
#include "foundation/Variant.h"
#include "server/db/DbResult.h"

namespace quendix {

// One field of a result row as the routines answer it. Without a value (or
// for a row < 0, or a null) the empty value of the field's type: empty text,
// 0, false, null for BLOBs, and today's date for date-times (a default for
// callers to show, never to be written back). Fails for a type without
// conversion with "调用GetVarType函数出错，字段类型...".
Variant FieldToVariant(const DbResult &result, int row, int column, bool hasValue);

// The value that a client-dataset field of type `destination` takes from a
// result field. Floats become four-place fixed point (too large for it: kept
// as they are); bytea into a BLOB drops the 8-byte picture header; text into
// a binary BLOB becomes its UTF-8 bytes; bytea into a wide string is read as
// UTF-16; into an ANSI string trailing blanks are removed; nulls stay null.
Variant CopyFieldValue(const DbResult &result, int row, int column, FieldType destination);

} // namespace quendix
