/*
 * Pins what the XML reader accepts, what it rejects and how escaping works in both directions.
 * Table tests parse a text and compare the number of characters consumed, the root's fields and
 * its children, or the exact error message. Others check lookup by name or index, the shared null
 * entity returned for a miss, clearing, and the lifetime of parsed text. Limits on depth and size
 * are tested at or just over their edges. Parse gets the same string for both of its arguments
 * throughout.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/records/XMLParser.h"

namespace {

// Gives the error text for table comparisons, or "(parsed)" when no error is raised. Exceptions
// other than EXMLError are not caught, so they fail the calling test.
std::string ParseError(std::string_view text) {
  TEntity entity;
  try {
    entity.Parse(text, text);
  } catch (const EXMLError& e) {
    return e.Message();
  }
  return "(parsed)";
}

std::string Repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out.append(piece);
  return out;
}

TEST(XMLParserTest, ParsesElementsAsTheWriterAndItsLeniencyAllow) {
  struct Case {
    const char* name;
    std::string text;
    // What Parse returns: the characters used up to the end of the root. Text before the root
    // counts, text after it doesn't, so "<a>x</a>tail" gives 8 of 12.
    size_t consumed;
    const char* rootName;
    // The content after entities are replaced. "&amp;" goes last: "&amp;lt;" must become "&lt;",
    // while replacing it first would leave "&lt;" to be turned into "<".
    std::string value;
    // The consumed source as written, with entities unreplaced and any leading text kept.
    std::string rootText;
    // Attributes count as children, so an element with one attribute and plain text has one.
    int children;
  };
  // clang-format off
  const Case cases[] = {
    {"leaf",               "<a>x</a>",                        8,  "a", "x",      "<a>x</a>",         0},
    {"empty tag",          "<a/>",                            4,  "a", "",       "<a/>",             0},
    {"empty pair",         "<a></a>",                         7,  "a", "",       "<a></a>",          0},
    {"slash ends the tag", "<a/b>",                           5,  "a", "",       "<a/b>",            0},
    {"attribute",          "<a b=\"c\">x</a>",                14, "a", "x",      "<a b=\"c\">x</a>", 1},
    {"single quotes",      "<a b='c'>x</a>",                  14, "a", "x",      "<a b='c'>x</a>",   1},
    {"text before root",   "  <a>x</a>",                      10, "a", "x",      "  <a>x</a>",       0},
    {"text after root",    "<a>x</a>tail",                    8,  "a", "x",      "<a>x</a>",         0},
    {"end tag blanks",     "<a>x</ a >",                      10, "a", "x",      "<a>x</ a >",       0},
    {"entities",           "<a>&quot;&apos;&lt;&gt;&amp;</a>", 32, "a", "\"'<>&", "<a>&quot;&apos;&lt;&gt;&amp;</a>", 0},
    {"amp replaced last",  "<a>&amp;lt;</a>",                 15, "a", "&lt;",   "<a>&amp;lt;</a>",  0},
    {"numeric reference",  "<a>&#65;</a>",                    12, "a", "&#65;",  "<a>&#65;</a>",     0},
    {"high byte",          "<a>\xC8</a>",                     8,  "a", "\xC8",   "<a>\xC8</a>",      0},
    {"gt in text",         "<a>x>y</a>",                      10, "a", "x>y",    "<a>x>y</a>",       0},
    // Text between and after child elements is dropped; a parent has no value.
    {"text around kids",   "<a>pre<b>1</b>mid<c/>post</a>",   29, "a", "",       "<a>pre<b>1</b>mid<c/>post</a>", 2},
    // A text that stops before the end tag is accepted; its last character and entities stay.
    {"cut in content",     "<a>&lt;x",                        8,  "a", "&lt;",   "<a>&lt;x",         0},
    {"cut after tag",      "<a>",                             3,  "a", "",       "<a>",              0},
    {"cut in start tag",   "<ab",                             3,  "a", "",       "<ab",              0},
    {"cut after child",    "<a><b>1</b>",                     11, "a", "",       "<a><b>1</b>",      1},
    {"cut end tag name",   "<a>x</a",                         7,  "a", "x",      "<a>x</a",          0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEntity root;
    // For truncated content such as "<a>&lt;x" the whole input is consumed, but the value is
    // "&lt;": the final character is dropped and the entity is left as it is.
    EXPECT_EQ(root.Parse(c.text, c.text), c.consumed);
    EXPECT_EQ(root.Name, c.rootName);
    EXPECT_EQ(root.Value, c.value);
    EXPECT_EQ(root.Text, c.rootText);
    EXPECT_EQ(root.ChildCount(), c.children);
    EXPECT_FALSE(root.GetIsAttribute());
  }
}

TEST(XMLParserTest, RaisesTheReadersErrorTexts) {
  struct Case {
    const char* name;
    std::string text;
    // End tag names are compared with case, and blanks around them are ignored for the match, yet
    // the message shows the name as it was read, as in " b ".
    std::string message;
  };
  // clang-format off
  const Case cases[] = {
    {"end tag case",       "<a>x</A>",        "XML Error: End Token A found prior to </a>"},
    {"nested mismatch",    "<a><b>x</c></a>", "XML Error: End Token c found prior to </b>"},
    {"found name as read", "<a>x</ b >",      "XML Error: End Token  b  found prior to </a>"},
    {"cut after </",       "<a>x</",          "XML Error: End Token  found prior to </a>"},
    {"unquoted attribute", "<a b=c>x</a>",    "XML Error: Attributes must be defined as xxx=\"yyy\""},
    {"blank before >",     "<a >x</a>",       "XML Error: Attributes must be defined as xxx=\"yyy\""},
    {"blank before />",    "<a />",           "XML Error: Attributes must be defined as xxx=\"yyy\""},
    {"cut before quote",   "<a b=",           "XML Error: Attributes must be defined as xxx=\"yyy\""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A blank inside a start tag begins an attribute, so "<a />" fails for want of a quoted value,
    // unlike "<a/>".
    EXPECT_EQ(ParseError(c.text), c.message);
  }
}

TEST(XMLParserTest, EmptyTextChangesNothing) {
  TEntity entity;
  entity.Name = "kept";
  entity.Value = "kept";
  // Empty input returns 0 before anything is reset, so an entity that is reused keeps its earlier
  // name and value.
  EXPECT_EQ(entity.Parse("", ""), 0u);
  EXPECT_EQ(entity.Name, "kept");
  EXPECT_EQ(entity.Value, "kept");
  EXPECT_EQ(entity.ChildCount(), 0);
}

TEST(XMLParserTest, ReadsARecordsXMLForm) {
  const std::string xml =
      "<DLSUserInfo><DLSUserId>7</DLSUserId><UserName>a&lt;b</UserName><Password>0</Password>"
      "<Domains>1</Domains><SYSTEM_DateTime>1/6/2004</SYSTEM_DateTime><SYSTEM_UserID>0"
      "</SYSTEM_UserID><SYSTEM_IsArchived>FALSE</SYSTEM_IsArchived><SYSTEM_IsDeleted>FALSE"
      "</SYSTEM_IsDeleted></DLSUserInfo>";
  TEntity root;
  EXPECT_EQ(root.Parse(xml, xml), xml.size());
  EXPECT_EQ(root.Name, "DLSUserInfo");
  // An element with children has no value of its own; the data sits in the children.
  EXPECT_EQ(root.Value, "");
  struct Member {
    const char* name;
    const char* value;
  };
  // clang-format off
  const Member members[] = {
    {"DLSUserId",         "7"},
    {"UserName",          "a<b"},
    {"Password",          "0"},
    {"Domains",           "1"},
    {"SYSTEM_DateTime",   "1/6/2004"},
    {"SYSTEM_UserID",     "0"},
    {"SYSTEM_IsArchived", "FALSE"},
    {"SYSTEM_IsDeleted",  "FALSE"},
  };
  // clang-format on
  ASSERT_EQ(root.ChildCount(), 8);
  // Children keep document order, so a position and a name must lead to the same object, not just
  // to equal content.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(members[i].name);
    const TEntity* child = root.GetChild(i);
    EXPECT_EQ(child->Name, members[i].name);
    EXPECT_EQ(child->Value, members[i].value);
    EXPECT_EQ(root.FindChild(members[i].name), child);
  }
  // Text keeps the entity as written, although Value of the same child is "a<b".
  EXPECT_EQ(root.GetChild(1)->Text, "<UserName>a&lt;b</UserName>");
}

TEST(XMLParserTest, LooksUpChildrenAndFallsBackToNullEntity) {
  const std::string xml = "<a k=\"v&lt;\"><K>e</K><x>1</x><X>2</X><b/></a>";
  TEntity root;
  root.Parse(xml, xml);
  // One attribute and four elements: k, K, x, X and b.
  ASSERT_EQ(root.ChildCount(), 5);

  // Attributes come first and keep their value as written.
  const TEntity* attribute = root.GetChild(0);
  EXPECT_TRUE(attribute->GetIsAttribute());
  EXPECT_EQ(attribute->Name, "k");
  // Unlike element content, an attribute's value is not unescaped, so a reader must do that itself
  // if it needs to.
  EXPECT_EQ(attribute->Value, "v&lt;");
  // The attribute k comes before the element K and matches first, which leaves that element
  // reachable by index only.
  EXPECT_EQ(root.FindChild("K"), attribute);
  EXPECT_FALSE(root.GetChild(1)->GetIsAttribute());

  // Any case of ASCII letters matches; the first match wins.
  EXPECT_EQ(root.FindChild("x")->Value, "1");
  EXPECT_EQ(root.FindChild("X")->Value, "1");
  EXPECT_EQ(root.FindChild("B")->Text, "<b/>");

  // A failed lookup returns the shared null entity instead of a null pointer. Lookups on that
  // entity return it again, so calls can be chained without a check. Names are not trimmed, hence
  // "x " is a miss.
  for (const TEntity* absent :
       {root.FindChild("missing"), root.FindChild(""), root.FindChild("x "), root.GetChild(-1),
        root.GetChild(5), NullEntity()->FindChild("a"), NullEntity()->GetChild(0)}) {
    EXPECT_EQ(absent, NullEntity());
  }
  EXPECT_EQ(NullEntity()->ChildCount(), 0);
  EXPECT_EQ(NullEntity()->Name, "");
  EXPECT_EQ(NullEntity()->Value, "");

  // Case folding is ASCII only: bytes above 127 match only themselves.
  const std::string latin = "<r><\xE9>1</\xE9></r>";
  TEntity other;
  other.Parse(latin, latin);
  // The two bytes differ by 0x20, just as "A" and "a" do, so folding that flipped this bit without
  // checking for a letter would match them wrongly.
  EXPECT_EQ(other.FindChild("\xC9"), NullEntity());
  EXPECT_EQ(other.FindChild("\xE9")->Value, "1");
}

TEST(XMLParserTest, ClearKeepsAttributesOnlyWhenAsked) {
  const std::string xml = "<a k=\"v\" j='w'><b>1</b><c>2</c></a>";
  TEntity root;
  root.Parse(xml, xml);
  // Parsing leaves the value of a parent empty, so it is set by hand to make the effect of Clear
  // visible.
  root.Value = "stale";
  root.Clear(true);
  // The elements b and c are gone, while both attributes survive in their order.
  ASSERT_EQ(root.ChildCount(), 2);
  EXPECT_EQ(root.GetChild(0)->Name, "k");
  EXPECT_EQ(root.GetChild(1)->Name, "j");
  EXPECT_EQ(root.Value, "");
  root.Clear(false);
  EXPECT_EQ(root.ChildCount(), 0);
}

TEST(XMLParserTest, TextOutlivesTheParsedStringAndTheRoot) {
  std::unique_ptr<TEntity> child;
  {
    auto xml = std::make_unique<std::string>("<r><a>x</a></r>");
    TEntity root;
    root.Parse(*xml, *xml);
    // Frees the source while the tree is still in use; the entities must hold their text without
    // pointing into the caller's string.
    xml.reset();
    EXPECT_EQ(root.Text, "<r><a>x</a></r>");
    // Moving the child out leaves an empty pointer in Children, which the next line removes. The
    // root then dies at the end of the block, so the child's text can't depend on it either.
    child = std::move(root.Children[0]);
    root.Children.clear();
  }
  EXPECT_EQ(child->Text, "<a>x</a>");
}

// HTML pages (the group pages, the trader window's report) escape as XML does but for the
// apostrophe: HTML 4 has no "&apos;", and a browser would show it as written.
TEST(XMLParserTest, HtmlEscapeKeepsTheApostrophe) {
  struct Case {
    const char* name;
    std::string value;
    std::string escaped;
  };
  // clang-format off
  const Case cases[] = {
    {"the four",   "a<b & c \"q\" >",      "a&lt;b &amp; c &quot;q&quot; &gt;"},
    {"apostrophe", "O'Brien's",            "O'Brien's"},
    {"high bytes", "\xA3\x80\xFF",         "\xA3\x80\xFF"},
    {"empty",      "",                     ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Bytes above 127 pass through unchanged, so the text's encoding is left alone.
    EXPECT_EQ(HtmlEscape(c.value), c.escaped);
  }
}

TEST(XMLParserTest, EscapingRoundTripsThroughTheReader) {
  struct Case {
    const char* name;
    std::string value;
    std::string escaped;
  };
  // clang-format off
  const Case cases[] = {
    {"all five",   "a<b & c \"q\" 'x' >", "a&lt;b &amp; c &quot;q&quot; &apos;x&apos; &gt;"},
    {"entity text", "&amp;lt;",           "&amp;amp;lt;"},
    {"high bytes", "\xC8\x80\xFF",        "\xC8\x80\xFF"},
    {"empty",      "",                    ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ampersand must be escaped before the other characters. Done last, it would also hit the
    // new entities, and "<" would end up as "&amp;lt;".
    EXPECT_EQ(XMLEscape(c.value), c.escaped);
    // Unescaping must give back the original, even for a value that already looks like an entity.
    EXPECT_EQ(XMLUnescape(c.escaped), c.value);
    const std::string xml = StringToXML(c.value, "UserName");
    EXPECT_EQ(xml, "<UserName>" + c.escaped + "</UserName>");
    TEntity entity;
    EXPECT_EQ(entity.Parse(xml, xml), xml.size());
    EXPECT_EQ(entity.Name, "UserName");
    EXPECT_EQ(entity.Value, c.value);
  }

  std::string everyByte;
  // The counter is an int because a char could not reach 256 and the loop would not end. The
  // string includes a zero byte, so the text must be handled by length and not as a C string.
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  const std::string xml = StringToXML(everyByte, "v");
  TEntity entity;
  entity.Parse(xml, xml);
  EXPECT_EQ(entity.Value, everyByte);
}

TEST(XMLParserTest, EveryPrefixParsesOrFailsCleanly) {
  const std::string doc = "<r k=\"v\"><a>x&amp;y</a><b/><c>z</c></r>";
  // Starts at 1, since empty input has its own test.
  for (size_t n = 1; n <= doc.size(); ++n) {
    const std::string prefix = doc.substr(0, n);
    SCOPED_TRACE(prefix);
    TEntity root;
    try {
      const size_t consumed = root.Parse(prefix, prefix);
      EXPECT_LE(consumed, n);
      // Whatever was accepted, the root's text must be exactly the part consumed. An exception of
      // another type would escape the handler and fail the test.
      EXPECT_EQ(root.Text, prefix.substr(0, consumed));
    } catch (const EXMLError&) {
      // Cut inside the attribute or right after an end tag's "</".
    }
  }
  // Without the root's end tag the tree is complete but the root's end.
  const std::string cut = doc.substr(0, doc.size() - 4);
  TEntity root;
  EXPECT_EQ(root.Parse(cut, cut), cut.size());
  // The attribute k plus the elements a, b and c, so index 1 is a and index 3 is c.
  ASSERT_EQ(root.ChildCount(), 4);
  EXPECT_EQ(root.GetChild(1)->Value, "x&y");
  EXPECT_EQ(root.GetChild(3)->Value, "z");
}

TEST(XMLParserTest, RejectsNestingBeyondTheLimit) {
  // Exactly kMaxXMLDepth open elements with text in the innermost one must still parse.
  const std::string deepest = Repeat("<e>", kMaxXMLDepth) + "x" + Repeat("</e>", kMaxXMLDepth);
  TEntity root;
  EXPECT_EQ(root.Parse(deepest, deepest), deepest.size());

  // The 64 is spelled out, so changing the limit means changing this text too.
  const std::string message = "XML Error: Elements are nested deeper than 64 levels";
  EXPECT_EQ(ParseError(Repeat("<e>", kMaxXMLDepth + 1) + Repeat("</e>", kMaxXMLDepth + 1)),
            message);
  // An empty tag counts as a level although it can't hold anything.
  EXPECT_EQ(ParseError(Repeat("<e>", kMaxXMLDepth) + "<e/>"), message);
  // No end tags follow, yet the depth error must come first. It bounds how deep the parser goes,
  // whatever the length of the input.
  EXPECT_EQ(ParseError(Repeat("<e>", 10000)), message);
}

TEST(XMLParserTest, RejectsTextsOverTheSizeLimit) {
  // One byte over the limit of 16777216, which is 16 * 1024 * 1024. The content is blanks without
  // any element, so the error depends on the length alone.
  const std::string huge(kMaxXMLTextLength + 1, ' ');
  EXPECT_EQ(ParseError(huge),
            "XML Error: Text of 16777217 bytes is longer than the limit of 16777216 bytes");
}

}  // namespace
