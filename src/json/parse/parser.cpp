/*
 * Reads UTF-16 JSON text into a node tree, first by the quick path and, when that declines, by a
 * tolerant scanner that starts again at the beginning. The scanner moves one shared index through
 * the text: its main loop opens containers and hands other text to the routine for the container
 * on top of the stack, which finds the token's end and passes it on to be classified and attached.
 * On success a routine leaves the index on the delimiter it stopped at, or at the end of the text,
 * and the loop steps past it. A pending member name lives across these calls and must be used
 * before a nested object overwrites it.
 */
#include "json/parse/parser.h"

#include <string>
#include <string_view>

#include "json/memory/arena_heap.h"
#include "json/parse/numbers.h"
#include "json/parse/parse_stack.h"
#include "json/parse/quick_parser.h"
#include "json/parse/unescape.h"
#include "json/tree/json_node.h"

namespace jdsales {

namespace {

constexpr bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
constexpr bool IsQuote(char16_t c) { return c == u'"' || c == u'\''; }

// Characters that may mean something to a scanner outside quotes; a run of
// any others is counted in one go.
struct StructuralTable {
  // Indexed by the unit itself, so IsStructural tests c < 128 first; units from 128 up count as
  // ordinary.
  bool marks[128] = {};
  constexpr StructuralTable() {
    for (char c : {'\t', '\n', '\r', ' ', '"', '\'', '\\', '{', '}', '[', ']', ',', ':'})
      marks[static_cast<int>(c)] = true;
  }
};
constexpr StructuralTable kStructural;
constexpr bool IsStructural(char16_t c) { return c < 128 && kStructural.marks[c]; }

// Where a scanned token goes.
enum class Target { kRoot, kArray, kObject };

class Parser {
 public:
  Parser(JsonNode* root, const char16_t* text, std::int32_t length, bool decodeEscapes)
      : root_(root), heap_(root->heap()), text_(text), length_(length), decodeEscapes_(decodeEscapes), stack_(heap_) {}

  ParseOutcome Run();

 private:
  ParseCode OpenContainer(bool object);
  ParseCode ScanToken();
  ParseCode ScanTopLevel();
  ParseCode ScanInArray(ParseEntry& top);
  ParseCode ScanInObject(ParseEntry& top);
  ParseCode HandleToken(std::int32_t start, std::int32_t length, bool hasBackslash, Target target, JsonNode* container);
  // Units a backslash at i skips, itself included, never past the end.
  std::int32_t EscapeLength(std::int32_t i) const {
    const std::int32_t wanted = (i + 1 < length_ && text_[i + 1] == u'u') ? 6 : 2;
    return wanted < length_ - i ? wanted : length_ - i;
  }
  // Length of the run of characters from i that the scanners only count:
  // outside quotes (quote 0) those that are not structural, inside quotes
  // those that are neither a backslash nor `quote` (nor `otherQuote`).
  std::int32_t OrdinaryRun(char16_t quote, char16_t otherQuote = 0) const {
    // For 12345 followed by a comma the result is 5. A result of 0 means the caller must judge the
    // unit at i_ and advance by itself. With otherQuote 0, a zero unit inside quotes also ends the
    // run, and the caller then counts it singly.
    std::int32_t j = i_;
    if (quote == 0) {
      while (j < length_ && !IsStructural(text_[j])) ++j;
    } else {
      while (j < length_ && text_[j] != quote && text_[j] != otherQuote && text_[j] != u'\\') ++j;
    }
    return j - i_;
  }
  // The pending member name, unescaped (into scratch storage when needed).
  std::u16string_view PendingName();
  // `length` units from `start`, unescaped when they hold a backslash.
  std::u16string_view Unescaped(std::int32_t start, std::int32_t length, bool hasBackslash, std::u16string& scratch);

  JsonNode* root_;
  // Must stay declared before stack_, whose initializer reads it: members are initialized in the
  // order of their declaration.
  Heap* heap_;
  const char16_t* text_;
  std::int32_t length_;
  bool decodeEscapes_;
  ParseStack stack_;
  std::int32_t i_ = 0;
  // The member name read last: (start, length) in the text; (-1, 0) for none.
  std::int32_t nameStart_ = -1;
  std::int32_t nameLength_ = 0;
  bool nameHasBackslash_ = false;
  std::u16string nameScratch_;
  std::u16string tokenScratch_;
};

ParseOutcome Parser::Run() {
  if (!stack_.Reserve()) return ParseOutcome{ParseCode::kNoMemory, 0};
  root_->Empty();
  ParseCode result = ParseCode::kOk;
  // Runs up to and including the zero terminator, which the test below skips just as it skips a
  // zero unit between tokens. The ++i_ steps past the bracket or comma where a routine stopped, so
  // no routine may do that itself.
  for (i_ = 0; i_ <= length_; ++i_) {
    const char16_t c = text_[i_];
    if (c == 0 || IsSpace(c)) continue;
    if (c == u'{') {
      result = OpenContainer(true);
    } else if (c == u'[') {
      result = OpenContainer(false);
    } else {
      result = ScanToken();
    }
    if (result != ParseCode::kOk) break;
  }
  // Open containers matter only once the whole text has been scanned without an error. The text [1
  // gets here with its element already added and i_ at 3, one past the terminator's index 2; the
  // root is then emptied again.
  if (result == ParseCode::kOk && !stack_.empty()) result = ParseCode::kUnclosed;
  if (result == ParseCode::kOk) return ParseOutcome{};
  root_->Empty();
  return ParseOutcome{result, i_};
}

std::u16string_view Parser::Unescaped(std::int32_t start, std::int32_t length, bool hasBackslash,
                                      std::u16string& scratch) {
  if (!hasBackslash) return std::u16string_view(text_ + start, static_cast<std::size_t>(length));
  // UnescapeText works in place, so it gets a copy and the source text stays untouched. The
  // returned view is good only until the same scratch string is used again.
  scratch.assign(text_ + start, static_cast<std::size_t>(length));
  const std::size_t unescaped = UnescapeText(scratch.data(), scratch.size(), decodeEscapes_);
  return std::u16string_view(scratch.data(), unescaped);
}

std::u16string_view Parser::PendingName() {
  return Unescaped(nameStart_, nameLength_, nameHasBackslash_, nameScratch_);
}

// Attaches the new container to its parent before its contents are read, because members inside it
// would overwrite the pending name. With an empty stack the root itself becomes the container.
ParseCode Parser::OpenContainer(bool object) {
  const ParseState firstState = object ? ParseState::kExpectKey : ParseState::kExpectValue;
  if (stack_.empty()) {
    const bool made = object ? root_->MakeObjectInPlace() : root_->MakeArrayInPlace();
    if (!made || !stack_.Push(root_, firstState)) return ParseCode::kNoMemory;
    return ParseCode::kOk;
  }
  ParseEntry& top = stack_.Top();
  // Closing a container leaves kAfterValue on the one around it, and only ScanInArray and
  // ScanInObject clear that. So [[1],[2]] passes, its comma going through ScanInArray, while [[1]
  // [2]] is refused here.
  if (top.state != ParseState::kExpectValue) return ParseCode::kWrongStructure;
  JsonNode* parent = top.node;
  const bool intoObject = parent->type() == JsonType::kObject;
  if (intoObject && (nameStart_ == -1 || nameLength_ == 0)) return ParseCode::kWrongStructure;
  JsonNode* node = object ? JsonNode::MakeObject(heap_) : JsonNode::MakeArray(heap_);
  if (!node) return ParseCode::kNoMemory;
  const bool added = intoObject ? parent->PutMember(PendingName(), node) : parent->AppendElement(node);
  if (!added) {
    // The parent did not take the node, so it is still this function's to release.
    node->Release();
    return ParseCode::kNoMemory;
  }
  if (!stack_.Push(node, firstState)) {
    node->Release();  // also takes it out of its parent
    return ParseCode::kNoMemory;
  }
  return ParseCode::kOk;
}

ParseCode Parser::ScanToken() {
  if (stack_.empty()) return ScanTopLevel();
  ParseEntry& top = stack_.Top();
  return top.node->type() == JsonType::kArray ? ScanInArray(top) : ScanInObject(top);
}

// Takes the rest of the text as one token, trailing white space included. A 7 with a space after
// it is still an integer, because ClassifyNumber passes over later units of 32 or less; true with
// a space after it has five units, equals no literal and ends as kBadToken.
ParseCode Parser::ScanTopLevel() {
  const std::int32_t start = i_;
  bool hasBackslash = false;
  for (std::int32_t j = start; j < length_; ++j) hasBackslash |= text_[j] == u'\\';
  i_ = length_;
  return HandleToken(start, length_ - start, hasBackslash, Target::kRoot, nullptr);
}

ParseCode Parser::ScanInArray(ParseEntry& top) {
  if (top.state == ParseState::kAfterValue) {
    // One comma is taken as the separator after a nested container. Without it, scanning goes on
    // at this same unit, so [[1] 2] gives two elements.
    top.state = ParseState::kExpectValue;
    if (text_[i_] == u',') return ParseCode::kOk;
  }
  if (top.state != ParseState::kExpectValue) return ParseCode::kBadToken;
  JsonNode* array = top.node;
  std::int32_t start = i_;
  std::int32_t count = 0;
  char16_t quote = 0;
  bool hasBackslash = false;
  while (i_ < length_) {
    const char16_t c = text_[i_];
    if (std::int32_t run = OrdinaryRun(quote); run > 0) {
      count += run;
      i_ += run;
      continue;
    }
    // White space outside quotes adds nothing to count, so 12 followed by a space and a comma is a
    // token of 2 units.
    if (quote == 0 && IsSpace(c)) {
      if (count == 0) start = i_ + 1;
      ++i_;
      continue;
    }
    if (IsQuote(c)) {
      if (quote == 0) {
        quote = c;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == u'\\') {
      const std::int32_t skip = EscapeLength(i_);
      hasBackslash = true;
      count += skip;
      i_ += skip;
      continue;
    } else if (quote == 0) {
      if (c == u'{' || c == u'[') {
        if (count == 0) return OpenContainer(c == u'{');
        // For [12{ the position reported is that of the 1, where the token began, not that of the
        // brace.
        i_ = start;
        return ParseCode::kBadToken;
      }
      if (c == u']') {
        // The array leaves the stack before its last element is added, which is why HandleToken
        // below gets the pointer saved in array.
        stack_.Pop();
        if (!stack_.empty()) stack_.Top().state = ParseState::kAfterValue;
        if (count == 0) return ParseCode::kOk;
        break;
      }
      if (c == u',') break;
    }
    ++count;
    ++i_;
  }
  if (quote != 0) {
    i_ = start;
    return ParseCode::kBadToken;
  }
  // An empty element is no error: [1,,2] gives two elements. At the end of the text this also
  // returns kOk and leaves the missing bracket for Run to report.
  if (count == 0) return ParseCode::kOk;
  return HandleToken(start, count, hasBackslash, Target::kArray, array);
}

// Reads one member in two phases, a name up to the colon and then a value up to a comma, a closing
// brace or an opening bracket. The name is recorded without its quotes, whereas a quoted value
// keeps them in its token for HandleToken to check and strip.
ParseCode Parser::ScanInObject(ParseEntry& top) {
  if (top.state == ParseState::kAfterValue) {
    top.state = ParseState::kExpectKey;
    if (text_[i_] == u',') return ParseCode::kOk;
  }
  if (top.state != ParseState::kExpectKey) return ParseCode::kWrongStructure;
  JsonNode* object = top.node;
  nameStart_ = i_;
  nameLength_ = 0;
  nameHasBackslash_ = false;
  bool namePhase = true;
  bool nameClosed = false;
  std::int32_t tokenStart = 0;
  std::int32_t tokenLength = 0;
  bool tokenHasBackslash = false;
  bool endedAtBrace = false;
  char16_t quote = 0;
  while (i_ < length_) {
    const char16_t c = text_[i_];
    if (!namePhase) {
      if (std::int32_t run = OrdinaryRun(quote); run > 0) {
        tokenLength += run;
        i_ += run;
        continue;
      }
    } else if (!nameClosed) {
      // Inside quotes a quote of either kind matters to a name.
      if (std::int32_t run = OrdinaryRun(quote == 0 ? char16_t{0} : u'"', u'\''); run > 0) {
        nameLength_ += run;
        i_ += run;
        continue;
      }
    }
    if (quote == 0 && IsSpace(c)) {
      if (namePhase) {
        if (nameLength_ == 0) nameStart_ = i_ + 1;
      } else if (tokenLength == 0) {
        // In "a": 12 this moves tokenStart from the unit after the colon to the 1.
        tokenStart = i_ + 1;
      }
      ++i_;
      continue;
    }
    if (IsQuote(c)) {
      if (namePhase) {
        if (quote == 0) {
          if (nameLength_ > 0) {
            ++i_;  // the quote that broke the name
            return ParseCode::kWrongStructure;
          }
          quote = c;
          nameStart_ = i_ + 1;
          ++i_;
          continue;
        }
        nameClosed = true;
        if (c == quote) {
          quote = 0;
          ++i_;
          continue;
        }
        // A quote of the other kind inside the run is a character of the
        // name, but nothing may follow it before the closing quote.
        ++nameLength_;
        ++i_;
        continue;
      } else {
        if (quote == 0) {
          quote = c;
        } else if (c == quote) {
          quote = 0;
        }
        ++tokenLength;
        ++i_;
        continue;
      }
    } else if (c == u'\\') {
      const std::int32_t skip = EscapeLength(i_);
      if (namePhase) {
        nameLength_ += skip;
        nameHasBackslash_ = true;
      } else {
        tokenLength += skip;
        tokenHasBackslash = true;
      }
      i_ += skip;
      continue;
    } else if (quote == 0) {
      if (c == u':' && namePhase) {
        if (nameLength_ == 0) return ParseCode::kWrongStructure;
        ++i_;
        tokenStart = i_;
        // OpenContainer checks this state, so a nested container is accepted only from here on.
        // During the name phase it is still kExpectKey, and {a{ comes back as kWrongStructure.
        top.state = ParseState::kExpectValue;
        namePhase = false;
        continue;
      }
      if (c == u'{' || c == u'[') {
        if (!namePhase && tokenLength > 0) {
          i_ = tokenStart;
          return ParseCode::kBadToken;
        }
        return OpenContainer(c == u'{');
      }
      if (c == u'}') {
        stack_.Pop();
        if (!stack_.empty()) stack_.Top().state = ParseState::kAfterValue;
        // No name means an empty object or a comma before the brace, as in {"a":1,}. A name
        // without a value leaves the loop instead and fails below on its empty token.
        if (nameLength_ == 0) return ParseCode::kOk;
        endedAtBrace = true;
        break;
      }
      if (c == u',') break;
    }
    if (namePhase) {
      // A quoted name ends at its closing quote, so "a"b: 1 is refused here.
      if (nameClosed) return ParseCode::kWrongStructure;
      ++nameLength_;
    } else {
      ++tokenLength;
    }
    ++i_;
  }
  // A comma with no member before it gets here with an empty token, so {"a":1,,"b":2} fails
  // although an array may have empty elements.
  if (quote != 0 || tokenLength == 0) {
    i_ = tokenStart;
    return ParseCode::kBadToken;
  }
  // `top` may be gone after the pop at '}'.
  if (!endedAtBrace) top.state = ParseState::kExpectKey;
  return HandleToken(tokenStart, tokenLength, tokenHasBackslash, Target::kObject, object);
}

ParseCode Parser::HandleToken(std::int32_t start, std::int32_t length, bool hasBackslash, Target target,
                              JsonNode* container) {
  const std::u16string_view token(text_ + start, static_cast<std::size_t>(length));
  JsonNode* node = nullptr;
  bool ok = true;
  const auto fail = [&](ParseCode code) {
    // i_ already stands at the token's end, so it goes back for the error to point at the token's
    // first unit.
    i_ = start;
    return code;
  };

  // Reading token[0] needs a token that is not empty. The container scanners check their counts
  // first, and ScanTopLevel starts on a nonzero unit, which lies before the terminator.
  if (IsQuote(token[0])) {
    if (token.size() < 2 || token.back() != token[0]) return fail(ParseCode::kBadToken);
    // Unescaped with the quotes still on, since an escape's place relative to the start can decide
    // what it becomes. The result may be shorter than the token, hence the size test before the
    // quotes come off.
    std::u16string_view chars = Unescaped(start, length, hasBackslash, tokenScratch_);
    chars = chars.size() >= 2 ? chars.substr(1, chars.size() - 2) : std::u16string_view();
    if (target == Target::kRoot) {
      ok = root_->SetString(chars);
    } else {
      node = JsonNode::MakeString(heap_, chars);
    }
  } else if (token.size() == 4 && token == u"null") {
    if (target == Target::kRoot) {
      root_->SetNull();
    } else {
      node = JsonNode::MakeNull(heap_);
    }
  } else if ((token.size() == 4 && token == u"true") || (token.size() == 5 && token == u"false")) {
    const bool value = token[0] == u't';
    if (target == Target::kRoot) {
      root_->SetBool(value);
    } else {
      node = JsonNode::MakeBool(heap_, value);
    }
  } else {
    const NumberKind kind = ClassifyNumber(token);
    if (kind == NumberKind::kNone) return fail(ParseCode::kBadToken);
    if (kind == NumberKind::kInteger) {
      // 9223372036854775808 is one above the range and saturates to INT64_MAX; the token is handed
      // over beside the value, so the digits as written are passed on too.
      const std::int64_t value = WideToInt64(token);
      if (target == Target::kRoot) {
        ok = root_->SetInteger(value, token);
      } else {
        node = JsonNode::MakeInteger(heap_, value, token);
      }
    } else {
      const double value = ReadRealToken(token);
      if (target == Target::kRoot) {
        ok = root_->SetReal(value, token);
      } else {
        node = JsonNode::MakeReal(heap_, value, token);
      }
    }
  }

  if (target == Target::kRoot) return ok ? ParseCode::kOk : fail(ParseCode::kNoMemory);
  if (!node) return fail(ParseCode::kNoMemory);
  const bool added =
      target == Target::kArray ? container->AppendElement(node) : container->PutMember(PendingName(), node);
  if (!added) {
    node->Release();
    return fail(ParseCode::kNoMemory);
  }
  if (target == Target::kObject) {
    // Back to the mark for no name, which OpenContainer tests before it puts a container into an
    // object.
    nameStart_ = -1;
    nameLength_ = 0;
  }
  return ParseCode::kOk;
}

// No text is a failure too: what the root held before must not read as its result.
ParseOutcome NoText(JsonNode* root) {
  if (root) root->Empty();
  return ParseOutcome{ParseCode::kNoText, 0};
}

// The tree is complete: the chunk it ended in need not be held whole.
ParseOutcome Finished(JsonNode* root, ParseOutcome outcome) {
  // Failed parses come through here as well; when the root's heap is not an arena, nothing is
  // trimmed.
  if (ArenaHeap* arena = ArenaHeap::From(root->heap())) arena->TrimNewestChunk();
  return outcome;
}

}  // namespace

ParseOutcome ParseWide(JsonNode* root, const char16_t* text, std::int32_t length, bool decodeEscapes) {
  if (!root || !text || length <= 0) return NoText(root);
  // A false result covers text that is not plain JSON, a bare top-level value such as 5, and
  // memory running out. Run empties the root again before it scans from the start, so error codes
  // and positions come from Parser alone.
  if (ParseQuick(root, text, length, decodeEscapes)) return Finished(root, ParseOutcome{});
  Parser parser(root, text, length, decodeEscapes);
  return Finished(root, parser.Run());
}

ParseOutcome ParseWideLenient(JsonNode* root, const char16_t* text, std::int32_t length, bool decodeEscapes) {
  if (!root || !text || length <= 0) return NoText(root);
  // Without the quick attempt no tape is written: values become nodes of the tree as they are
  // scanned.
  Parser parser(root, text, length, decodeEscapes);
  return Finished(root, parser.Run());
}

}  // namespace jdsales
