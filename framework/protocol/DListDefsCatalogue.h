#pragma once

// The list server's own catalogue: its users, application domains, replicated lists and the
// description of every record class (class ids 12000 to 12005). The client holds these records
// in the DLS system lists and reads them; it builds a TClassMetaData only through
// TMetaDataHelper.

#include "framework/records/Record.h"

// Member tables are laid out by hand.
// clang-format off

// A user of the list server. Password is the 32-bit PasswordDigest of the user's password, never
// the password itself; UserName is unique without regard to case and surrounding blanks.
#define TDLSUserInfo_MEMBERS(M)                                                                    \
  M(ULONG, DLSUserId) M(String, UserName) M(ULONG, Password) M(String, Domains)                    \
  VANTRIC_SYSTEM_MEMBERS(M)
class TDLSUserInfo : public TRecord {
  VANTRIC_RECORD(TDLSUserInfo, 12000, TDLSUserInfo_MEMBERS)
};

// An application domain served through the list server; held, not interpreted.
#define TDLSDomain_MEMBERS(M)                                                                      \
  M(ULONG, DomainId) M(String, PrimaryNetworkAddress) M(ULONG, PrimaryLocalPort)                   \
  M(String, DomainName) M(ULONG, CurrentDomainVersion) M(String, AcceptableDomainVersions)         \
  M(String, DomainVersionsRecommendedForUpgrade) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSDomain : public TRecord {
  VANTRIC_RECORD(TDLSDomain, 12001, TDLSDomain_MEMBERS)
};

// The catalogue entry of one replicated list. LocalListId is the client's list id (the element
// class id, or 12027 for a wrapped list); a client looks an entry up by LocalClassId.
#define TDLSList_MEMBERS(M)                                                                        \
  M(ULONG, DLSListId) M(ULONG, DomainId) M(BIT, Persistent) M(String, DomainName)                  \
  M(ULONG, LocalListId) M(String, LocalClassName) M(ULONG, LocalClassId) M(String, DataSetName)    \
  M(ULONG, HighestPrimaryKey) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSList : public TRecord {
  VANTRIC_RECORD(TDLSList, 12002, TDLSList_MEMBERS)
};

// The description of one member of a record class. MemberType is a member type code
// (TMetaDataHelper::MemberTypeCode); LocalClassId is the nested object's class id for the nested
// codes 26 and 27, else 0.
#define TMemberMetaData_MEMBERS(M)                                                                 \
  M(ULONG, DomainId) M(String, MemberName) M(BIT, IsPrimaryKey) M(ULONG, MemberType)               \
  M(ULONG, LocalClassId) VANTRIC_SYSTEM_MEMBERS(M)
class TMemberMetaData : public TRecord {
  VANTRIC_RECORD(TMemberMetaData, 12004, TMemberMetaData_MEMBERS)
};

class TMemberMetaDataList : public TSerializableList {
 public:
  VANTRIC_TYPED_LIST(TMemberMetaDataList, 12005, TMemberMetaData)
};

// The description of one record class: one TMemberMetaData per member, in declaration order,
// system members included. PrimaryKey names the key member.
#define TClassMetaData_MEMBERS(M)                                                                  \
  M(ULONG, MetaDataId) M(ULONG, DomainId) M(ULONG, LocalClassId) M(String, ClassName)              \
  M(String, PrimaryKey) M(String, LocalDomainVersions)                                             \
  M(Nested<TMemberMetaDataList>, MemberMetaDataList) VANTRIC_SYSTEM_MEMBERS(M)
class TClassMetaData : public TRecord {
  VANTRIC_RECORD(TClassMetaData, 12003, TClassMetaData_MEMBERS)
};

// clang-format on
