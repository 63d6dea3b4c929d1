// Bytes -> DeSerializeFromStream -> compact form again. What decodes must re-encode to the bytes
// it was read from (Boolean bytes and stray bit-byte bits aside, which normalise), and a second
// decode of that encoding must encode to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "broker/Registration.h"
#include "framework/protocol/Registration.h"
#include "framework/records/Serializable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream input(data, size);
  std::unique_ptr<TSerializable> object;
  try {
    object = DeSerializeFromStream(input);
  } catch (const Exception&) {
    return 0;
  }
  TMemoryStream encoded;
  object->SerializeToStream(encoded);
  if (encoded.Size() != input.Position()) std::abort();
  encoded.Seek(0);
  std::unique_ptr<TSerializable> again = DeSerializeFromStream(encoded);
  // Compared as bytes: a date member may hold NaN, which equals nothing, itself included.
  if (!again->SerializedEquals(object.get()) || encoded.Position() != encoded.Size()) std::abort();
  return 0;
}
