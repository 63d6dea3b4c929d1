/*
 * Registers the base classes first, then the protocol's classes and message id names.
 */
#include "framework/Registration.h"

#include "framework/DListDefs.h"
#include "framework/MessageIds.h"
#include "framework/SerializableList.h"

void RegisterFrameworkClasses() {
  RegisterSerializableBaseClasses();
  RegisterDListDefsClasses();
  RegisterDListMessageIdNames();
}
