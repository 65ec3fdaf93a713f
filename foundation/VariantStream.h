#pragma once

#include "foundation/ByteReader.h"
#include "foundation/Variant.h"

namespace quendix {

// The byte encoding of Variants inside requests and replies.
//
// Beyond the original table: a 64-bit integer that does not fit 32 bits
// travels as tag 20 and 8 bytes, so bigint columns survive. Automation
// objects, interface references and decimals (9, 13, 14) never travel:
// writing or reading one fails with the four-digit hex of its code.
void WriteVariant(const Variant &value, QByteArray &stream);
Variant ReadVariant(ByteReader &stream);

// A whole value encoded on its own (one block item of a message).
QByteArray VariantToBytes(const Variant &value);
Variant VariantFromBytes(const QByteArray &bytes);

} // namespace quendix
