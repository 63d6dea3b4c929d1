// The XML form of records, lists and memory streams, written once over the member table. The reader
// is TEntity (framework/records/XMLParser.h); member texts convert through the member accessor
// (framework/records/MemberAccess.h), so numbers use "." and dates one fixed format whatever the
// user's locale.
#include <string_view>
#include <vector>

#include "framework/records/MemberAccess.h"
#include "framework/records/Record.h"
#include "framework/records/SerializableList.h"
#include "framework/records/XMLParser.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"

namespace {

// The default element name of a record: its class name without the leading T.
std::string DefaultTag(const TSerializable& object) {
  std::string_view name = object.ClassName();
  if (!name.empty() && name.front() == 'T') name.remove_prefix(1);
  return std::string(name);
}

void ReadMember(const TMemberRow& row, TSerializable& object, const TEntity& child) {
  // Filled in place: a nested member declared as plain TSerializable reads nothing.
  if (row.Kind == TMemberKind::Object) {
    (*row.Of<TNestedBase>(object)).FromXML(std::string(child.Text));
  } else {
    SetMemberText(object, row, child.Value);
  }
}

// Bytes below 0 or above 255 keep their low eight bits, as a byte store of the number would.
uint8_t TokenToByte(std::string_view token) { return static_cast<uint8_t>(TextToUShort(token)); }

}  // namespace

void TRecord::ToXML(const std::string& tag, std::string& xml) const {
  const std::string name = tag.empty() ? DefaultTag(*this) : tag;
  std::string out = "<" + name + ">";
  for (const TMemberRow& row : Members()->Rows()) {
    if (row.Kind == TMemberKind::DontSerialize) continue;
    if (row.Kind == TMemberKind::Object) {
      std::string nested;
      (*row.Of<TNestedBase>(*this)).ToXML(row.Name, nested);
      out += nested;
    } else {
      out += StringToXML(MemberText(*this, row), row.Name);
    }
  }
  out += "</" + name + ">";
  xml = std::move(out);
}

void TRecord::FromXML(const std::string& xml) {
  TEntity root;
  root.Parse(xml, xml);
  for (const TMemberRow& row : Members()->Rows()) {
    if (row.Kind == TMemberKind::DontSerialize) continue;
    const TEntity* child = root.FindChild(row.Name);
    if (child != NullEntity()) ReadMember(row, *this, *child);
  }
}

void TSerializableList::ToXML(const std::string& tag, std::string& xml) const {
  const std::string name = tag.empty() ? std::string("LIST") : tag;
  std::string out = "<" + name + ">";
  std::string item;
  for (const TSerializable* each : items_) {
    each->ToXML(std::string(), item);
    out += item;
  }
  out += "</" + name + ">";
  xml = std::move(out);
}

void TSerializableList::FromXML(const std::string& xml) {
  TEntity root;
  root.Parse(xml, xml);
  for (const auto& child : root.Children) {
    if (child->IsAttribute) continue;
    std::unique_ptr<TSerializable> item = CreateItem();
    item->FromXML(std::string(child->Text));
    Add(std::move(item));
  }
}

void TSerMemoryStream::ToXML(const std::string& tag, std::string& xml) const {
  const std::string name = tag.empty() ? std::string("SerMemoryStream") : tag;
  std::string data;
  data.reserve(Stream.Size() * 4);
  for (size_t i = 0; i < Stream.Size(); ++i) {
    data += std::to_string(Stream.Data()[i]);
    data += ' ';
  }
  xml = "<" + name + ">" + StringToXML(std::to_string(Stream.Size()), "Length") +
        StringToXML(data, "StreamData") + "</" + name + ">";
}

void TSerMemoryStream::FromXML(const std::string& xml) {
  TEntity root;
  root.Parse(xml, xml);
  // "Length" is not read: the tokens are the bytes. Every token converts before the stream is
  // replaced, so a bad token leaves the old bytes whole. A last token without its trailing blank
  // still counts.
  const std::string_view data = root.FindChild("StreamData")->Value;
  std::vector<uint8_t> bytes;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find(' ', start);
    if (end == std::string_view::npos) end = data.size();
    const std::string_view token = TrimBlanks(data.substr(start, end - start));
    if (!token.empty()) bytes.push_back(TokenToByte(token));
    start = end + 1;
  }
  Stream.Clear();
  Stream.Write(bytes.data(), bytes.size());
}
