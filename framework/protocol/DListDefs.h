#pragma once

// The DLS protocol's 55 record and message classes (class ids 12000 to 12054), declared by
// family in the DListDefs*.h headers this one gathers. Every class follows the generated record
// pattern of framework/records/Record.h; only the wrapped-list records add operations of their own.
// framework/protocol/MessageIds.h maps the protocol's message ids to these classes.

#include "framework/protocol/DListDefsCatalogue.h"
#include "framework/protocol/DListDefsElemChange.h"
#include "framework/protocol/DListDefsQuery.h"
#include "framework/protocol/DListDefsSession.h"
#include "framework/protocol/DListDefsSubscription.h"
#include "framework/protocol/DListDefsSyncup.h"
#include "framework/protocol/DListDefsSystem.h"
#include "framework/protocol/DListDefsTransport.h"

// Registers the 55 classes in class-id order. Part of RegisterFrameworkClasses(); runs once at
// start-up, before any thread reads a stream.
void RegisterDListDefsClasses();
