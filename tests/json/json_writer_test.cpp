// Writing trees out as JSON text: the options, the escaping rules that make
// the text read back as the same tree, the round trip over real files, and
// trees far deeper than the C++ stack could recurse.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "json/describe_tree.h"
#include "json/document/json_document.h"
#include "json/json_data.h"
#include "json/write/json_writer.h"
#include "platform/gbk_decode.h"
#include "platform/text.h"

namespace jdsales {
namespace {

// Parses with escape decoding on, as the written texts are read back.
JsonDocument Parsed(std::u16string_view text) {
  JsonDocument doc;
  EXPECT_TRUE(doc.ParseText(text, true)) << Utf16ToUtf8(text);
  return doc;
}

TEST(JsonWriterTest, OptionsShapeTheText) {
  struct Case {
    const char16_t* name;
    std::u16string tree;
    JsonWriteOptions options;
    std::u16string written;
  };
  const JsonWriteOptions compact;
  JsonWriteOptions pretty;
  pretty.lineBreaks = true;
  JsonWriteOptions escaped;
  escaped.escape = true;
  JsonWriteOptions tinyBuffer;
  tinyBuffer.firstBufferSize = 1;
  const Case cases[] = {
      {u"numbers keep their text", uR"({"a":[1,2.50,-0,1E+3,.5,+7],"b":null,"c":true})", compact,
       uR"({"a":[1,2.50,-0,1E+3,.5,+7],"b":null,"c":true})"},
      {u"empty containers", uR"({"o":{},"a":[],"n":[[]]})", compact, uR"({"o":{},"a":[],"n":[[]]})"},
      {u"line breaks and tabs inside objects only", uR"({"a":{"b":1},"c":[1,{"d":2}],"e":{}})", pretty,
       u"{\n\t\"a\": {\n\t\t\"b\": 1\n\t},\n\t\"c\": [1,{\n\t\t\"d\": 2\n\t}],\n\t\"e\": {}\n}"},
      {u"an array root stays on one line", uR"([1,[2,3]])", pretty, u"[1,[2,3]]"},
      {u"quote and backslash always escaped", uR"(["q\"b\\s/"])", compact, uR"(["q\"b\\s/"])"},
      {u"raw characters kept without escaping", u"[\"中\t\x01\"]", compact, u"[\"中\t\x01\"]"},
      {u"escaping gives ASCII", u"[\"中\x01\t\\b\\f\\r\\n\x7f\"]", escaped, uR"(["\u4e2d\u0001\t\b\f\r\n\u007f"])"},
      {u"a line feed alone is a \\u escape", u"[\"a\nb\"]", escaped, uR"(["a\u000ab"])"},
      {u"a quote in a name", u"{\"it\\u0027s\":1}", compact, uR"({"it\u0027s":1})"},
      {u"names are escaped too", u"{\"\\u540d\\\"\":1}", escaped, uR"({"\u540d\"":1})"},
      {u"top-level string", uR"("abc")", compact, uR"("abc")"},
      {u"top-level number loses its trailing space", u"42  \n", compact, u"42"},
      {u"a one-unit first buffer grows", uR"({"long name":[1,2,3,"text"]})", tinyBuffer,
       uR"({"long name":[1,2,3,"text"]})"},
  };
  for (const Case& c : cases) {
    const JsonDocument doc = Parsed(c.tree);
    const std::u16string written = doc.ToJsonText(u"", c.options);
    EXPECT_EQ(written, c.written) << Utf16ToUtf8(c.name);
    // What is written reads back as the same tree.
    EXPECT_EQ(test::ExactTree(Parsed(written).Root()), test::ExactTree(doc.Root())) << Utf16ToUtf8(c.name);
  }
}

TEST(JsonWriterTest, PathsEncodingsAndNodesWithoutText) {
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText(Utf8ToGbk(R"({"a":{"名":"值"},"b":[1]})")));
  EXPECT_EQ(doc.ToJsonText("a"), Utf8ToGbk(R"({"名":"值"})"));
  JsonWriteOptions escaped;
  escaped.escape = true;
  EXPECT_EQ(doc.ToJsonText(Utf8ToGbk("a.名"), escaped), R"("\u503c")");
  EXPECT_EQ(doc.ToJsonText(u"b[0]"), u"1");
  EXPECT_EQ(doc.ToJsonText("missing"), "");
  EXPECT_EQ(JsonDocument().ToJsonText(u""), u"");
  // Characters GBK cannot hold become '?' in the GBK text, unless escaped.
  ASSERT_TRUE(doc.SetStringAt(u"s", u"\u266a"));
  EXPECT_EQ(doc.ToJsonText("s"), "\"?\"");
  EXPECT_EQ(doc.ToJsonText("s", escaped), R"("\u266a")");
  // A real set from a value that is no number has no number text.
  ASSERT_TRUE(doc.SetRealAt("inf", 1e308 * 10));
  EXPECT_EQ(doc.ToJsonText("inf"), "null");
  // A parsed real out of range keeps its text.
  ASSERT_TRUE(doc.ParseText("[1e999]"));
  EXPECT_EQ(doc.ToJsonText(""), "[1e999]");
  // Raw nodes are written as they stand.
  ASSERT_TRUE(doc.Root()->AppendElement(JsonNode::MakeRaw(doc.Root()->heap(), u"{\"raw\": 1}")));
  EXPECT_EQ(doc.ToJsonText(""), "[1e999,{\"raw\": 1}]");
}

// Number tokens that lenient reading takes with a control character or white
// space in front: the character changes what the token reads as (it stops
// the reader, or makes the sign after it a later sign), so the token without
// it would read as another value or type. Each is written so that it reads
// back as the same type and value, and writing that gives the same text.
TEST(JsonWriterTest, NumbersReadBackAsTheSameTypeAndValue) {
  struct Case {
    std::u16string text;
    JsonType type;
    double value;
    std::u16string written;
  };
  const Case cases[] = {
      {u"[\x01"
       u"5]",
       JsonType::kInteger, 0, u"[0]"},
      {u"[\x0C-3]", JsonType::kReal, -3, u"[-3.0]"},
      {u"[\x0B-3]", JsonType::kReal, -3, u"[-3.0]"},
      {u"[\x01-5]", JsonType::kReal, 0, u"[0.0]"},
      {u"\x16"
       u"e",
       JsonType::kReal, 0, u"0.0"},
      {u"{\"a\":\x0B"
       u"7}",
       JsonType::kInteger, 7, u"{\"a\":7}"},
      {u"[\x0B"
       u"1.50]",
       JsonType::kReal, 1.5, u"[1.5]"},
      {u"[--5]", JsonType::kReal, 0, u"[--5]"},
      {u"\x0B"
       u"1e999",
       JsonType::kReal, std::numeric_limits<double>::infinity(), u"1e999"},
      {u"  -2.50  ", JsonType::kReal, -2.5, u"-2.50"},
  };
  for (const Case& c : cases) {
    const std::string name = Utf16ToUtf8(c.text);
    JsonDocument doc;
    ASSERT_TRUE(doc.ParseText(c.text)) << name;
    const std::u16string path = c.text[0] == u'[' ? u"[0]" : c.text[0] == u'{' ? u"a" : u"";
    ASSERT_EQ(doc.TypeAt(path), c.type) << name;
    EXPECT_EQ(doc.GetReal(path), c.value) << name;
    for (const bool gbk : {false, true}) {
      const std::u16string written = gbk ? Utf8ToUtf16(doc.ToJsonText(std::string())) : doc.ToJsonText(u"");
      EXPECT_EQ(written, c.written) << name;
      const JsonDocument back = Parsed(written);
      EXPECT_EQ(back.TypeAt(path), c.type) << name;
      EXPECT_EQ(back.GetReal(path), c.value) << name;
      EXPECT_EQ(back.ToJsonText(u""), written) << name;
    }
  }
}

// A real set from a value, whole or not, is written so that it reads back as
// a real; an integer stays an integer.
TEST(JsonWriterTest, RealsSetFromValuesStayReals) {
  struct Case {
    double value;
    std::u16string written;
  };
  const Case cases[] = {
      {5.0, u"{\"x\":5.0}"},
      {-5.0, u"{\"x\":-5.0}"},
      {-0.0, u"{\"x\":-0.0}"},
      {0.25, u"{\"x\":0.25}"},
      {1e21, u"{\"x\":1e+21}"},
      {1e-7, u"{\"x\":1e-07}"},
      {123456789012345680000.0, u"{\"x\":123456789012345683968.0}"},
  };
  for (const Case& c : cases) {
    JsonDocument doc;
    ASSERT_TRUE(doc.SetRealAt(u"x", c.value));
    const std::u16string written = doc.ToJsonText(u"");
    EXPECT_EQ(written, c.written) << c.value;
    const JsonDocument back = Parsed(written);
    EXPECT_EQ(back.TypeAt(u"x"), JsonType::kReal) << c.value;
    EXPECT_EQ(back.GetReal(u"x"), c.value) << c.value;
    EXPECT_EQ(std::signbit(back.GetReal(u"x")), std::signbit(c.value)) << c.value;
  }
  JsonDocument doc;
  // The text form itself stays the value's shortest text.
  ASSERT_TRUE(doc.SetRealAt(u"x", 5.0));
  EXPECT_EQ(doc.TextFormAt(u"x"), u"5");
  ASSERT_TRUE(doc.SetInt64At(u"n", 5));
  EXPECT_EQ(doc.ToJsonText(u""), u"{\"x\":5.0,\"n\":5}");
}

// Strings the parser's escape rules make awkward: line breaks in every
// neighbourhood, backslashes before letters, escapes kept as text.
// Writes `doc` with each combination of the options and reads every text
// back with escapes decoded; `check` looks at each text and what it gave.
// A text that does not parse fails the test, naming `what`.
void ForEachRoundTrip(const JsonDocument& doc, const std::string& what,
                      const std::function<void(const JsonWriteOptions&, const std::u16string& written,
                                               const JsonDocument& back)>& check) {
  for (const bool escape : {false, true}) {
    for (const bool lineBreaks : {false, true}) {
      JsonWriteOptions options;
      options.escape = escape;
      options.lineBreaks = lineBreaks;
      const std::u16string written = doc.ToJsonText(u"", options);
      JsonDocument back;
      ParseCode error = ParseCode::kOk;
      std::int32_t position = 0;
      const bool parsed = back.ParseText(written, true, error, position);
      EXPECT_TRUE(parsed) << what << " error " << static_cast<int>(error) << " at " << position << ": "
                          << Utf16ToUtf8(written.substr(0, 200));
      if (parsed) check(options, written, back);
    }
  }
}

TEST(JsonWriterTest, AwkwardStringsReadBack) {
  const std::u16string strings[] = {
      u"\r\n",
      u"\n",
      u"\n\n",
      u"\r\r\n",
      u"x\ny",
      u"\\n",
      u"\\u0041",
      u"\\",
      u"\"",
      u"'",
      u"a'b\"c",
      u"\x00ab",
      std::u16string(u"z\0z", 3),
      u"\xd83d\xde00",
      u"\xd800",
      u" lead and trail ",
      u"\t\x1f\x7f",
  };
  for (const std::u16string& text : strings) {
    JsonDocument doc;
    ASSERT_TRUE(doc.SetStringAt(u"v", text));
    ASSERT_TRUE(doc.SetInt64At(u"n[0]." + text, 1));
    ForEachRoundTrip(
        doc, Utf16ToUtf8(text),
        [&doc](const JsonWriteOptions& options, const std::u16string& written, const JsonDocument& back) {
          EXPECT_EQ(test::ExactTree(back.Root()), test::ExactTree(doc.Root())) << Utf16ToUtf8(written);
          if (options.escape) {
            EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](char16_t c) { return c < 0x7f && c != 0; }));
          }
        });
  }
}

// Whether a number's text form has white space or a control character in it
// other than after the token: such a number is written from its value.
bool HasSpacedNumberText(const JsonNode* root) {
  bool spaced = false;
  WalkTree(
      root,
      [&spaced](const JsonNode* node, std::int32_t) {
        if (node->type() == JsonType::kReal || node->type() == JsonType::kInteger) {
          std::u16string text = node->TextForm();
          while (!text.empty() && text.back() <= 32) text.pop_back();
          spaced |= text.empty() || std::any_of(text.begin(), text.end(), [](char16_t c) { return c <= 32; });
        }
        return true;
      },
      [](const JsonNode*, std::int32_t) {});
  return spaced;
}

// Types, names, strings and exact number values (reals by their bits), in
// tree order: what must survive a write and a read whatever the text forms.
std::u16string TypedValues(const JsonNode* root) {
  std::u16string out;
  WalkTree(
      root,
      [&out](const JsonNode* node, std::int32_t depth) {
        out += u'<';
        if (depth > 0 && node->parent()->type() == JsonType::kObject) (out += node->key()) += u"=";
        out += static_cast<char16_t>(u'0' + static_cast<int>(node->type()) + 1);
        std::string value;
        if (node->type() == JsonType::kReal) value = std::to_string(std::bit_cast<std::uint64_t>(node->realValue()));
        if (node->type() == JsonType::kInteger) value = std::to_string(node->integerValue());
        if (node->type() == JsonType::kBool) value = node->boolValue() ? "T" : "F";
        out.append(value.begin(), value.end());
        if (node->type() == JsonType::kString) ((out += u'"') += node->stringValue()) += u'"';
        return true;
      },
      [&out](const JsonNode*, std::int32_t) { out += u'>'; });
  return out;
}

// The round trip as a property over every file of the JSON test suite that
// parses and over the benchmark corpus, with each combination of options:
// parse, write, parse, write gives the same types and values, the second
// text equal to the first, and (where no number text is written from its
// value) the same tree exactly.
TEST(JsonWriterTest, RoundTripOverRealFiles) {
  int roundTrips = 0;
  for (const auto& [name, bytes] : test::JsonSuiteAndCorpus(".json")) {
    // The suite's files are UTF-8 and some are not even that: read as the
    // corpus is, UTF-8 where it is valid, GBK otherwise.
    std::u16string text = Utf8ToUtf16(bytes);
    if (text.empty() && !bytes.empty()) text = DecodeGbk(bytes.substr(0, bytes.find('\0')));
    for (const bool decodeEscapes : {false, true}) {
      JsonDocument doc;
      if (!doc.ParseText(text, decodeEscapes)) continue;
      const std::u16string picture = test::ExactTree(doc.Root());
      const std::u16string values = TypedValues(doc.Root());
      const bool spacedNumbers = HasSpacedNumberText(doc.Root());
      ForEachRoundTrip(doc, name,
                       [&](const JsonWriteOptions& options, const std::u16string& written, const JsonDocument& back) {
                         EXPECT_EQ(TypedValues(back.Root()), values) << name << " escape " << options.escape;
                         EXPECT_EQ(back.ToJsonText(u"", options), written) << name << " escape " << options.escape;
                         if (!spacedNumbers) {
                           EXPECT_EQ(test::ExactTree(back.Root()), picture) << name << " escape " << options.escape;
                         }
                         ++roundTrips;
                       });
    }
  }
  EXPECT_GT(roundTrips, 1000);
}

// The GBK text is written straight as GBK; it holds what converting the
// UTF-16 text would give.
TEST(JsonWriterTest, GbkTextIsTheUtf16TextConverted) {
  for (const auto& [name, utf8] : test::JsonCorpus(".json")) {
    if (name == "canada.json") continue;  // nearly all numbers: little text to convert
    JsonDocument doc;
    ASSERT_TRUE(doc.ParseText(Utf8ToUtf16(utf8), true)) << name;
    for (const bool lineBreaks : {false, true}) {
      JsonWriteOptions options;
      options.lineBreaks = lineBreaks;
      EXPECT_EQ(doc.ToJsonText("", options), Utf16ToGbk(doc.ToJsonText(u"", options))) << name;
    }
  }
}

// GBK in, GBK out: every character came from GBK, so nothing is lost.
TEST(JsonWriterTest, GbkCorpusRoundTripsThroughGbkText) {
  for (const auto& [name, gbk] : test::JsonCorpus(".gbk.json")) {
    JsonDocument doc;
    ASSERT_TRUE(doc.ParseText(gbk)) << name;
    for (const bool escape : {false, true}) {
      JsonWriteOptions options;
      options.escape = escape;
      JsonDocument back;
      ASSERT_TRUE(back.ParseText(doc.ToJsonText("", options), true)) << name;
      EXPECT_EQ(test::ExactTree(back.Root()), test::ExactTree(doc.Root())) << name << " escape " << escape;
    }
  }
}

TEST(JsonWriterTest, MillionDeepTreesAreCopiedWrittenAndFreed) {
  constexpr std::size_t kDepth = 1000000;
  std::string arrays(kDepth, '[');
  arrays += "7";
  arrays.append(kDepth, ']');
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText(arrays));
  {
    const JsonDocument copy = doc.CopyAt("");
    EXPECT_NE(copy.Root(), doc.Root());
    EXPECT_EQ(copy.ToJsonText(""), arrays);
  }
  std::string objects;
  for (std::size_t i = 0; i < kDepth; ++i) objects += "{\"a\":";
  objects += "1";
  objects.append(kDepth, '}');
  ASSERT_TRUE(doc.ParseText(objects));
  JsonDocument copy = doc.CopyAt("a");
  EXPECT_EQ(copy.ToJsonText(""), objects.substr(5, objects.size() - 6));
  doc.DropRoot();
  copy.DropRoot();
}

}  // namespace
}  // namespace jdsales
