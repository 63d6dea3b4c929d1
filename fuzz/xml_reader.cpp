// Feeds arbitrary bytes to the XML reader, walks the tree it builds and runs every leaf value
// through the member text conversions. Checks the reader's promises: it consumes no more than it
// was given, every element's Text is a prefix of its own source, escaping round-trips, and
// look-ups never return null.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/errors/Exceptions.h"
#include "framework/records/XMLParser.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

template <typename Convert>
void TryConvert(Convert convert, std::string_view text) {
  try {
    convert(text);
  } catch (const EConvertError&) {
  }
}

// complete: the entity's parse finished, so its Text is set (a parse that raised leaves the
// elements it was in without one; the children it finished have theirs).
void Walk(const TEntity& entity, int depth, bool complete) {
  Check(depth <= kMaxXMLDepth + 1);
  Check(XMLUnescape(XMLEscape(entity.Value)) == entity.Value);
  Check(entity.FindChild(entity.Name) != nullptr);
  Check(entity.GetChild(entity.ChildCount()) == NullEntity());
  if (!entity.IsAttribute) {
    TryConvert(TextToInt64, entity.Value);
    TryConvert(TextToULong, entity.Value);
    TryConvert(TextToLong, entity.Value);
    TryConvert(TextToUShort, entity.Value);
    TryConvert(XMLTextToDateTime, entity.Value);
    TextToBool(entity.Value);
  }
  for (int i = 0; i < entity.ChildCount(); ++i) {
    const TEntity* child = entity.GetChild(i);
    Check(child != NullEntity());
    if (!child->IsAttribute) {
      Check(!child->Text.empty() && child->Text.front() == '<');
      if (complete) Check(child->Text.size() <= entity.Text.size());
    }
    Walk(*child, depth + 1, !child->IsAttribute);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TEntity root;
  bool complete = false;
  try {
    const size_t consumed = root.Parse(text, text);
    Check(consumed <= size);
    Check(root.Text == text.substr(0, consumed));
    complete = true;
  } catch (const Exception&) {
    // Malformed attributes, mismatched end tags and the limits raise EXMLError.
  }
  Walk(root, 1, complete);
  return 0;
}
