#include "framework/records/XMLParser.h"

#include <algorithm>
#include <utility>

#include "framework/text/TextConvert.h"

namespace {

// Replaces every occurrence of from, scanning left to right; replaced text is not scanned again.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

void RaiseXMLError(std::string_view message) {
  std::string text = "XML Error: ";
  text.append(message);
  throw EXMLError(std::move(text));
}

TEntity::TEntity() = default;

TEntity::~TEntity() { Clear(false); }

size_t TEntity::Parse(std::string_view text, std::string_view /*source*/) {
  if (text.empty()) return 0;
  if (text.size() > kMaxXMLTextLength) {
    RaiseXMLError("Text of " + std::to_string(text.size()) + " bytes is longer than the limit of " +
                  std::to_string(kMaxXMLTextLength) + " bytes");
  }
  // One copy of the text for the whole tree; every element's Text points into it.
  return ParseAt(std::make_shared<const std::string>(text), 0, 1);
}

// Positions count from 1 as the element's text is walked; c is the character at p, or '\0' once p
// has passed the end (that '\0' never matches a delimiter and is never stored). Every loop stops at
// the end, so a truncated text ends the element where the text ends.
size_t TEntity::ParseAt(const std::shared_ptr<const std::string>& source, size_t start, int depth) {
  if (depth > kMaxXMLDepth) {
    RaiseXMLError("Elements are nested deeper than " + std::to_string(kMaxXMLDepth) + " levels");
  }
  const std::string_view text = std::string_view(*source).substr(start);
  const size_t len = text.size();
  size_t p = 0;
  char c = '\0';
  auto next = [&] {
    ++p;
    c = p <= len ? text[p - 1] : '\0';
  };
  auto atEnd = [&] { return p >= len; };
  auto finish = [&](size_t end) {
    end = std::min(end, len);
    source_ = source;
    Text = text.substr(0, end);
    return end;
  };

  Name.clear();
  Value.clear();

  // Anything before the first "<" is skipped (but stays part of Text).
  do next();
  while (c != '<' && !atEnd());

  // Start tag: the name, attributes after each blank, or "/" for an empty element.
  bool empty = false;
  for (;;) {
    next();
    if (c == '>' || atEnd()) break;
    if (c == '/') {
      empty = true;
      do next();
      while (c != '>' && !atEnd());
      break;
    }
    if (c == ' ') {
      auto attribute = std::make_unique<TEntity>();
      attribute->IsAttribute = true;
      while (!atEnd()) {
        next();
        if (c == '=') break;
        attribute->Name += c;
      }
      next();
      if (c != '"' && c != '\'') RaiseXMLError("Attributes must be defined as xxx=\"yyy\"");
      const char quote = c;
      while (!atEnd()) {
        next();
        if (c == quote) break;
        attribute->Value += c;
      }
      Children.push_back(std::move(attribute));
      continue;
    }
    Name += c;
  }

  next();
  if (empty) {
    Name = std::string(TrimBlanks(Name));
    return finish(p - 1);
  }

  // Content: a leaf's text, or child elements with any text around them dropped.
  while (!atEnd()) {
    if (c != '<') {
      Value += c;
      next();
      continue;
    }
    if (text[p] == '/') {  // the character after "<"; p < len here
      next();
      std::string endName;
      while (!atEnd()) {
        next();
        if (c == '>') break;
        endName += c;
      }
      if (TrimBlanks(endName) != Name) {
        RaiseXMLError("End Token " + endName + " found prior to </" + Name + ">");
      }
      Value = XMLUnescape(Value);
      return finish(p);
    }
    Value.clear();
    auto child = std::make_unique<TEntity>();
    const size_t consumed = child->ParseAt(source, start + p - 1, depth + 1);
    p += consumed - 1;  // now at the child's final ">"
    Children.push_back(std::move(child));
    do next();
    while (c != '<' && !atEnd());
  }

  // The text ended before the end tag: accepted as it stands, entities left as written.
  return finish(p);
}

const TEntity* TEntity::FindChild(std::string_view name) const {
  for (const auto& child : Children) {
    if (CompareText(child->Name, name) == 0) return child.get();
  }
  return NullEntity();
}

const TEntity* TEntity::GetChild(int index) const {
  if (index < 0 || index >= ChildCount()) return NullEntity();
  return Children[static_cast<size_t>(index)].get();
}

int TEntity::ChildCount() const { return static_cast<int>(Children.size()); }

void TEntity::SetIsAttribute(bool value) { IsAttribute = value; }

bool TEntity::GetIsAttribute() const { return IsAttribute; }

void TEntity::Clear(bool keepAttributes) {
  if (keepAttributes) {
    std::erase_if(Children,
                  [](const std::unique_ptr<TEntity>& child) { return !child->IsAttribute; });
  } else {
    Children.clear();
  }
  Value.clear();
}

const TEntity* NullEntity() {
  static const TEntity kNullEntity;
  return &kNullEntity;
}

namespace {

// The entities of XML's five special characters; HTML 4 has no "&apos;".
std::string EscapeMarkup(std::string_view value, bool apostrophe) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        if (apostrophe) {
          out += "&apos;";
        } else {
          out += c;
        }
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string XMLEscape(std::string_view value) { return EscapeMarkup(value, true); }

std::string HtmlEscape(std::string_view value) { return EscapeMarkup(value, false); }

std::string XMLUnescape(std::string_view value) {
  // "&amp;" goes last, so "&amp;lt;" reads back as "&lt;", not "<".
  std::string out = ReplaceAll(value, "&quot;", "\"");
  out = ReplaceAll(out, "&apos;", "'");
  out = ReplaceAll(out, "&lt;", "<");
  out = ReplaceAll(out, "&gt;", ">");
  return ReplaceAll(out, "&amp;", "&");
}

std::string StringToXML(std::string_view value, std::string_view name) {
  std::string out;
  out.reserve(value.size() + 2 * name.size() + 5);
  out += '<';
  out.append(name);
  out += '>';
  out += XMLEscape(value);
  out += "</";
  out.append(name);
  out += '>';
  return out;
}
