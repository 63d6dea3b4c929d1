/*
 * Writes and reads lookup requests and answers as lines of tab-separated items. The writers pass
 * each variable text through Put; the readers take lines from TLineReader and check the keyword
 * and the number of items on each. An answer cannot be read alone: DecodeLookupAnswer needs the
 * request it belongs to, which fixes the order of the securities and the width of every VALUES
 * line. A broken rule raises through Fail, so a caller never gets a half-read message.
 */
#include "platform/LookupProtocol.h"

#include <charconv>

namespace {

constexpr std::string_view kLookup = "LOOKUP";
constexpr std::string_view kField = "FIELD";
constexpr std::string_view kSecurity = "SECURITY";
constexpr std::string_view kValues = "VALUES";
constexpr std::string_view kEnd = "END";
constexpr std::string_view kError = "ERROR";

[[noreturn]] void Fail(const std::string& what) { throw ELookupProtocolError(what); }

// A text as one item of a line; one that would break the line is refused.
void Put(std::string& out, std::string_view item) {
  if (item.find_first_of("\t\r\n") != std::string_view::npos) {
    Fail("a lookup text holds a tab or a line end");
  }
  // The tab goes before the item, so the keyword must already be in out, and an empty item still
  // keeps its place in the line.
  out.push_back('\t');
  out.append(item);
}

// Reads a message line by line: every line must end with LF and stay within kMaxLookupLine.
class TLineReader {
 public:
  // Only a view is kept: the text must outlive the reader and the items Next returns.
  explicit TLineReader(std::string_view text) : text_(text) {
    if (text.size() > kMaxLookupMessage) Fail("lookup message too long");
  }
  bool AtEnd() const { return pos_ == text_.size(); }
  // The items of the next line.
  std::vector<std::string_view> Next() {
    if (AtEnd()) Fail("lookup message ends early");
    const size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) Fail("lookup message ends inside a line");
    if (end - pos_ > kMaxLookupLine) Fail("lookup line too long");
    std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    std::vector<std::string_view> items;
    for (;;) {
      const size_t tab = line.find('\t');
      // Without a tab the length is npos, which takes the rest of the line. So even an empty line
      // gives one item, and callers may read items[0] unchecked; "A", tab, tab, "B" gives three,
      // the middle one empty.
      items.push_back(line.substr(0, tab));
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    return items;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

int32_t FieldCode(std::string_view text) {
  int32_t code = 0;
  // from_chars skips no blanks and takes no plus sign, and it reports a value beyond 32 bits as an
  // error. The test of end refuses trailing characters: "12x" stops after 12.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    Fail("lookup field code is not a number");
  }
  return code;
}

}  // namespace

const char* LookupAttributeName(TLookupAttribute attribute) {
  // Indexed by TLookupAttribute, so the order must follow the enum.
  static const char* const kNames[kLookupAttributeCount] = {
      "Name",   "IssueDate", "FirstCouponDate", "MaturityDate",
      "Coupon", "Frequency", "DayCount",        "SettlementDate"};
  return attribute >= 0 && attribute < kLookupAttributeCount ? kNames[attribute] : "";
}

std::string EncodeLookupRequest(const TLookupRequest& request) {
  if (request.Fields.size() > kMaxLookupFields) Fail("too many lookup fields");
  if (request.Securities.size() > kMaxLookupSecurities) Fail("too many lookup securities");
  std::string out(kLookup);
  out.push_back('\n');
  for (const int32_t code : request.Fields) {
    out.append(kField);
    Put(out, std::to_string(code));
    out.push_back('\n');
  }
  for (const TLookupRequestItem& item : request.Securities) {
    out.append(kSecurity);
    Put(out, item.Sector);
    Put(out, item.Identifier);
    out.push_back('\n');
  }
  out.append(kEnd);
  out.push_back('\n');
  return out;
}

bool LookupRequestComplete(std::string_view text) {
  // The line end before END keeps an identifier from passing for the last line: a SECURITY line
  // whose identifier is "END" ends in tab, END, LF and does not match. An oversized text counts as
  // complete so that the reader stops; DecodeLookupRequest then refuses it.
  return text.size() > kMaxLookupMessage || text == "END\n" || text.ends_with("\nEND\n");
}

TLookupRequest DecodeLookupRequest(std::string_view text) {
  TLineReader reader(text);
  const auto first = reader.Next();
  if (first.size() != 1 || first[0] != kLookup) Fail("not a lookup request");
  TLookupRequest request;
  for (;;) {
    const auto items = reader.Next();
    if (items[0] == kEnd && items.size() == 1) break;
    if (items[0] == kField && items.size() == 2) {
      // Tested before adding, so the 65th FIELD line fails. FIELD and SECURITY lines may be mixed;
      // each list keeps its own order.
      if (request.Fields.size() == kMaxLookupFields) Fail("too many lookup fields");
      request.Fields.push_back(FieldCode(items[1]));
    } else if (items[0] == kSecurity && items.size() == 3) {
      if (request.Securities.size() == kMaxLookupSecurities) Fail("too many lookup securities");
      request.Securities.push_back({std::string(items[1]), std::string(items[2])});
    } else {
      Fail("unknown line in a lookup request");
    }
  }
  if (!reader.AtEnd()) Fail("bytes after the end of a lookup request");
  return request;
}

std::string EncodeLookupAnswer(const TLookupAnswer& answer) {
  std::string out;
  // A refusal is the ERROR line alone, with no END after it; the decoder expects nothing to
  // follow.
  if (answer.Failed) {
    out.append(kError);
    Put(out, answer.Error);
    out.push_back('\n');
    return out;
  }
  for (const TLookupValues& values : answer.Securities) {
    out.append(kValues);
    Put(out, values.Identifier);
    for (const std::string& attribute : values.Attributes) Put(out, attribute);
    for (const std::string& field : values.Fields) Put(out, field);
    out.push_back('\n');
  }
  out.append(kEnd);
  out.push_back('\n');
  return out;
}

TLookupAnswer DecodeLookupAnswer(std::string_view text, const TLookupRequest& request) {
  TLineReader reader(text);
  TLookupAnswer answer;
  auto items = reader.Next();
  // An ERROR line with any other number of items falls into the branch below and fails there as a
  // misplaced line.
  if (items[0] == kError && items.size() == 2) {
    answer.Failed = true;
    answer.Error = std::string(items[1]);
  } else {
    // Keyword, identifier, attributes and fields: with 3 requested fields, 2 + 8 + 3 = 13 items.
    const size_t width = 2 + kLookupAttributeCount + request.Fields.size();
    // items holds a line read ahead: each turn checks the current one and fetches the next. With
    // no securities the first line must already be END.
    for (const TLookupRequestItem& item : request.Securities) {
      if (items[0] != kValues) Fail("lookup answer lacks a security's values");
      if (items.size() != width) Fail("lookup answer has the wrong number of values");
      if (items[1] != item.Identifier) Fail("lookup answer names another security");
      TLookupValues& values = answer.Securities.emplace_back();
      values.Identifier = std::string(items[1]);
      for (size_t k = 0; k < kLookupAttributeCount; ++k) {
        values.Attributes[k] = std::string(items[2 + k]);
      }
      for (size_t k = 2 + kLookupAttributeCount; k < width; ++k) {
        values.Fields.emplace_back(items[k]);
      }
      items = reader.Next();
    }
    // Also catches a VALUES line more than the request has securities.
    if (items[0] != kEnd || items.size() != 1) Fail("lookup answer does not end where it should");
  }
  if (!reader.AtEnd()) Fail("bytes after the end of a lookup answer");
  return answer;
}
