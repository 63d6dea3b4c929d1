// What the lookup server and its stand-in read from outside: the lookup protocol's answer (the
// client's reader, against a bond request and a curve request), its request (the stand-in's
// reader), the stand-in's data file, and the texts inside an answer: the server's dates and the
// quoted rates. Any bytes must be read or refused with the reader's own error; a read answer
// must match its request, and a rate must come back as a number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "backoffice/instruments/bb_lookup.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/NumberText.h"
#include "platform/LookupProtocol.h"
#include "tools/lookupserver/LookupData.h"

namespace {

TLookupRequest BondRequest() {
  TLookupRequest request;
  request.Fields.assign(std::begin(kBondFieldCodes), std::end(kBondFieldCodes));
  request.Securities.push_back({"Corp", "XS0000000001"});
  return request;
}

TLookupRequest CurveRequest() {
  TLookupRequest request;
  request.Fields.push_back(kRateFieldCode);
  for (const std::string& identifier : CurveIdentifiers("US0")) {
    request.Securities.push_back({"Index", identifier});
  }
  return request;
}

void ReadAnswer(const std::string& text, const TLookupRequest& request) {
  try {
    const TLookupAnswer answer = DecodeLookupAnswer(text, request);
    if (answer.Failed) return;
    if (answer.Securities.size() != request.Securities.size()) std::abort();
    for (const TLookupValues& values : answer.Securities) {
      if (values.Fields.size() != request.Fields.size()) std::abort();
    }
    // What was read is written back the same.
    if (EncodeLookupAnswer(answer) != text) std::abort();
  } catch (const ELookupProtocolError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ReadAnswer(text, BondRequest());
  ReadAnswer(text, CurveRequest());
  try {
    const TLookupRequest request = DecodeLookupRequest(text);
    if (request.Securities.size() > kMaxLookupSecurities) std::abort();
    if (request.Fields.size() > kMaxLookupFields) std::abort();
  } catch (const ELookupProtocolError&) {
  }
  try {
    TLookupData::Parse(text, "fuzz").Answer(CurveRequest());
  } catch (const ELookupDataError&) {
  }
  try {
    const TDateTime date = ParseBloombergDate(text);
    if (date < -693594 || date > 2958466) std::abort();
  } catch (const EConvertError&) {
  }
  if (!TryStrToFloat(RateFraction(text))) std::abort();
  return 0;
}
