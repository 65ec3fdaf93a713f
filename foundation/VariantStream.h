#pragma once

#include "foundation/ByteReader.h"
#include "foundation/Variant.h"

namespace quendix {

// The byte encoding of Variants inside requests and replies.
//
// Beyond the original table: a 64-bit integer that does not fit 32 bits
// travels as tag 20 and 8 bytes, so bigint columns survive; the elements of
// arrays of the other integers outside the table carry their natural width
// (16: 1 byte, 18: 2, 19: 4) and those of text arrays (256, 258) the form of
// tag 8. Automation objects, interface references and decimals (9, 13, 14)
// never travel: writing or reading one fails with the four-digit hex of its
// code.
void WriteVariant(const Variant &value, QByteArray &stream);
Variant ReadVariant(ByteReader &stream);

// A whole value encoded on its own (one block item of a message).
QByteArray VariantToBytes(const Variant &value);
Variant VariantFromBytes(const QByteArray &bytes);

} // namespace quendix
