/*
 * Registers the framework's base classes, then the protocol's classes, then its message-id names.
 */
#include "framework/protocol/Registration.h"

#include "framework/protocol/DListDefs.h"
#include "framework/protocol/MessageIds.h"
#include "framework/records/SerializableList.h"

void RegisterFrameworkClasses() {
  RegisterSerializableBaseClasses();
  RegisterDListDefsClasses();
  RegisterDListMessageIdNames();
}
