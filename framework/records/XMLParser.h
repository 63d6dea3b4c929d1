#pragma once

// The small XML reader that reads records' XML form back, and the escaping that writer and reader
// share. It reads exactly what the writer produces (elements, quoted attributes, the five named
// entities; no declaration, comments, processing instructions, CDATA or namespaces) and keeps the
// writer's leniencies: a text that stops before its end tag is accepted as far as it goes.
//
// A TEntity owns its children. Entities are not thread-safe; NullEntity() is immutable and may be
// read from any thread.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/errors/Exceptions.h"

// Deepest element nesting Parse accepts (the root is level 1). Records nest a few levels; the
// limit bounds the reader's recursion.
inline constexpr int kMaxXMLDepth = 64;
// Longest text Parse accepts, in bytes: far above any record or short list.
inline constexpr size_t kMaxXMLTextLength = 16 * 1024 * 1024;

// A text the reader cannot read. Message() starts with "XML Error: ".
class EXMLError : public Exception {
 public:
  using Exception::Exception;
};

// Raises EXMLError with "XML Error: " followed by message.
[[noreturn]] void RaiseXMLError(std::string_view message);

// One parsed element, or one attribute of its parent's start tag.
class TEntity {
 public:
  TEntity();
  ~TEntity();
  TEntity(const TEntity&) = delete;
  TEntity& operator=(const TEntity&) = delete;

  // Parses one element from the start of text and returns the characters consumed: the 1-based
  // position of the element's final ">", never more than text.size(); 0 for an empty text, which
  // changes nothing. Children are appended to those already present. source is the same text
  // (callers pass one string twice) and is not read. Raises EXMLError for a malformed attribute, a
  // mismatched end tag, nesting beyond kMaxXMLDepth or a text longer than kMaxXMLTextLength.
  size_t Parse(std::string_view text, std::string_view source);

  // The first child (attribute or element) whose name equals name in ASCII letters of any case,
  // else NullEntity(). Never null.
  const TEntity* FindChild(std::string_view name) const;
  // The child at index, NullEntity() outside 0 to ChildCount()-1. Never null.
  const TEntity* GetChild(int index) const;
  int ChildCount() const;

  void SetIsAttribute(bool value);
  bool GetIsAttribute() const;

  // Frees every child, or only the element children when keepAttributes, and empties Value.
  void Clear(bool keepAttributes);

  // Attributes of the start tag first (in source order), then child elements (in source order).
  std::vector<std::unique_ptr<TEntity>> Children;
  bool IsAttribute = false;
  // Element or attribute name.
  std::string Name;
  // A leaf element's text with its entities replaced (empty when the element has children), or an
  // attribute's value as written.
  std::string Value;
  // The element's source, from the start of the text it was given up to the ">" of its end tag
  // (or of its empty tag). Points into a copy of the parsed text that this entity keeps alive, so
  // it stays valid as long as the entity does.
  std::string_view Text;

 private:
  // Parses the element that starts at offset start of *source; depth is the element's level.
  size_t ParseAt(const std::shared_ptr<const std::string>& source, size_t start, int depth);

  // Holds the parsed text that Text points into.
  std::shared_ptr<const std::string> source_;
};

// The one process-wide empty entity that look-ups return in place of nothing.
const TEntity* NullEntity();

// Replaces each '"' by "&quot;", '&' by "&amp;", '\'' by "&apos;", '<' by "&lt;" and '>' by
// "&gt;"; every other byte, 128 and above too, is kept.
std::string XMLEscape(std::string_view value);
// The same for text in an HTML page, but for '\'', which stays as it is: HTML 4 has no "&apos;".
std::string HtmlEscape(std::string_view value);
// The reader's replacement in a leaf element's text, one pass per entity in this order: "&quot;",
// "&apos;", "&lt;", "&gt;", last "&amp;". Reads every XMLEscape result back unchanged; numeric
// character references stay as written.
std::string XMLUnescape(std::string_view value);

// One member element: "<" name ">" XMLEscape(value) "</" name ">".
std::string StringToXML(std::string_view value, std::string_view name);
