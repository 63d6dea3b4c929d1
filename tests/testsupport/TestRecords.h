/*
 * Declares five records and one typed list. Each _MEMBERS macro applies M to a type and a name per
 * member, and VANTRIC_RECORD takes that macro to build the class. TTestFlagRecord comes first
 * because TTestEveryType nests it and TTestFlagList names it.
 */
#pragma once

// Record classes that exist only in the tests: small, with every member type, so the record
// machinery is shown on its own before the protocol's classes lean on it.

#include "framework/records/Record.h"

#define TTestFlagRecord_MEMBERS(M) \
  M(String, Text) M(ULONG, Number) M(TDateTime, When) M(Boolean, Flag) VANTRIC_SYSTEM_MEMBERS(M)
class TTestFlagRecord : public TRecord {
  VANTRIC_RECORD(TTestFlagRecord, 60000, TTestFlagRecord_MEMBERS)
};

// Matches TTestFlagRecord except that Flag is BIT instead of Boolean, so the two show how one
// member's type changes the result.
#define TTestBitRecord_MEMBERS(M) \
  M(String, Text) M(ULONG, Number) M(TDateTime, When) M(BIT, Flag) VANTRIC_SYSTEM_MEMBERS(M)
class TTestBitRecord : public TRecord {
  VANTRIC_RECORD(TTestBitRecord, 60001, TTestBitRecord_MEMBERS)
};

// One BIT more than a byte has room for, so a form that packs bits must go on into a second byte.
#define TTestNineBits_MEMBERS(M)                                                          \
  M(BIT, B1)                                                                              \
  M(BIT, B2) M(BIT, B3) M(BIT, B4) M(BIT, B5) M(BIT, B6) M(BIT, B7) M(BIT, B8) M(BIT, B9) \
      VANTRIC_SYSTEM_MEMBERS(M)
class TTestNineBits : public TRecord {
  VANTRIC_RECORD(TTestNineBits, 60002, TTestNineBits_MEMBERS)
};

#define TTestEveryType_MEMBERS(M)                                                                  \
  M(USHORT, Code)                                                                                  \
  M(LONG, Signed) M(Int64, Big) M(STRING, Upper) M(BOOLEAN, Yes) M(Nested<TTestFlagRecord>, Inner) \
      M(Nested<TSerializableList>, Items) M(Nested<TSerMemoryStream>, Bytes)                       \
          M(Nested<TSerializable>, Any) M(DontSerialize_ULONG, LeftCell)                           \
              M(DontSerialize_TDateTime, HighlightUntil) VANTRIC_SYSTEM_MEMBERS(M)
class TTestEveryType : public TRecord {
  VANTRIC_RECORD(TTestEveryType, 60003, TTestEveryType_MEMBERS)
};

class TTestFlagList : public TSerializableList {
 public:
  VANTRIC_TYPED_LIST(TTestFlagList, 60004, TTestFlagRecord)
};

// Empty even of the system members that the other records end with: the edge case of a record that
// lists nothing.
#define TTestNoMembers_MEMBERS(M)
class TTestNoMembers : public TRecord {
  VANTRIC_RECORD(TTestNoMembers, 60005, TTestNoMembers_MEMBERS)
};

void RegisterTestRecords();
