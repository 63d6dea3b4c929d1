#pragma once

// Fills the class registry with every class of the framework: TSerializable, TSerializableList
// and TSerMemoryStream, then the protocol's classes in id order, and registers the protocol's
// message-id names. Called once from main() before any thread starts.
void RegisterFrameworkClasses();
