#pragma once

// The tagged form: a second binary form of records that names every field and gives its length,
// so a reader skips fields it does not know and takes them in any order. Little-endian; a
// "string" is a u16 byte count and the bytes, as in the compact form.
//
//   record  = class name (string), L (u16: bytes from L's first byte to the record's last),
//             then one field per member in declaration order (BITs in their places, unpacked;
//             DONTSERIALIZE members left out)
//   field   = member name (string), F (u16: bytes from F's first byte to the value's last), value
//   value   = the compact form's bytes for a scalar (USHORT 2, ULONG/LONG 4, Int64/TDateTime 8,
//             Boolean/BIT 1, String u16 count and bytes); for a nested member its payload: a
//             record's tagged form, a list's compact form, a memory stream's u32 count and bytes,
//             nothing for a plain TSerializable
//
// A list's own SaveTagged writes a u16 length before its compact form, so a list field is the
// member name followed by the list's SaveTagged; its LoadTagged reads the compact form alone, the
// record's reader having taken the length. Readers move on to the field's start plus F after
// every field, whatever its value consumed. Implemented in framework/records/RecordTagged.cpp.

#include <cstddef>

// L and F are 16 bits: a record or field longer than this is refused when written.
inline constexpr size_t kMaxTaggedLength = 65535;
// Tagged records nest only through declared nested members, a few levels in real classes; the
// limit bounds the reader's recursion whatever objects it is handed.
inline constexpr int kMaxTaggedNesting = 64;
