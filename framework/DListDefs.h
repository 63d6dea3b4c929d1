#pragma once

// The DLS protocol's 55 record and message classes (class ids 12000 to 12054), declared by
// family in the DListDefs*.h headers this one gathers. Every class follows the generated record
// pattern of framework/Record.h; only the wrapped-list records add operations of their own.
// framework/MessageIds.h maps the protocol's message ids to these classes.

#include "framework/DListDefsCatalogue.h"
#include "framework/DListDefsElemChange.h"
#include "framework/DListDefsQuery.h"
#include "framework/DListDefsSession.h"
#include "framework/DListDefsSubscription.h"
#include "framework/DListDefsSyncup.h"
#include "framework/DListDefsSystem.h"
#include "framework/DListDefsTransport.h"

// Registers the 55 classes in class-id order. Part of RegisterFrameworkClasses(); runs once at
// start-up, before any thread reads a stream.
void RegisterDListDefsClasses();
