/*
 * Raises the error that ends a read past the end.
 */
#include "framework/records/MemoryStream.h"

#include "framework/errors/Exceptions.h"

void TMemoryStream::ThrowTruncated() {
  throw EDeserializationException("Stream read beyond its end: the object is truncated");
}
