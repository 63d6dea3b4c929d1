/*
 * Raises the exception for a read past a stream's end.
 */
#include "framework/MemoryStream.h"

#include "framework/Exceptions.h"

void TMemoryStream::ThrowTruncated() {
  throw EDeserializationException("Stream read beyond its end: the object is truncated");
}
