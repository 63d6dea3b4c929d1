#include "framework/Registration.h"

#include "framework/SerializableList.h"

void RegisterFrameworkClasses() { RegisterSerializableBaseClasses(); }
