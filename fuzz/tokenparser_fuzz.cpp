// Fuzz target "tokenparser": TokenParser of <orv/core/tokenparser.h> and its readers.
//
// Input: a configuration byte (bit 0: case-insensitive; bit 1: C comments; bit 2: ',' as the
// decimal separator; bit 3: no operator keyword; bit 4: run the readers instead of the plain
// token loop; bit 5: an operator table of 20 or more names), a count byte, that many reader
// operation bytes (readers mode), then the text, viewed in place in an exactly sized copy.
//
// Token loop: every token is read until the end of the text or the first error (a located
// ErrorX). Property: the tokens, written back one by one (identifiers as they are, numbers in a
// form of the same kind and value, strings quoted with escapes, operators by name, the keyword
// form as "operator" and its operator), separated by blanks, read back to the same tokens and
// then the end. Readers mode: each reader either fails with a located ErrorX or returns a value
// that, written back, reads back the same.
#include <orv/core/tokenparser.h>

#include "fuzz_support.h"

#include <cctype>
#include <cmath>
#include <iterator>
#include <string>

namespace {

using orv::fuzz::ByteReader;
using orv::fuzz::ExactBuffer;

std::string Str(orv::strptr s) { return std::string(s.chars, static_cast<size_t>(s.length)); }

bool SameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

char const* const kSmallOps[] = {"-", "+", "*", "/", "=", "==", ";", ",", "(", ")", ".", "->"};
char const* const kBigOps[] = {"-",  "+", "*",  "/", "=",  "==", ";", ",",  "(",  ")",  ".",
                               "->", "<", "<=", ">", ">=", "!=", "!", "&&", "||", "[",  "]",
                               "{",  "}", "::", ":", "?",  "%",  "^", "~",  "<<", ">>", "..."};

struct Config {
  bool caseSensitive, cComments, comma, noKeyword, big;
};

struct Parser {
  Parser(Config const& c, std::string const& t) : buf(t.data(), t.size()) {
    tp.caseSensitive = c.caseSensitive;
    if (c.cComments) tp.comments.SetLanguage(orv::CommentInfo::LangC);
    if (c.comma) tp.decimalSeparator = ',';
    if (c.noKeyword) tp.opKeyword = orv::cstring();
    std::vector<orv::cstring> names;
    std::vector<int> ids;
    size_t n = c.big ? std::size(kBigOps) : std::size(kSmallOps);
    for (size_t i = 0; i < n; ++i) {
      names.emplace_back(c.big ? kBigOps[i] : kSmallOps[i]);
      ids.push_back(100 + static_cast<int>(i));
    }
    tp.SetOps(orv::aryptr<orv::cstring>(names.data(), static_cast<int>(n)),
              orv::aryptr<int>(ids.data(), static_cast<int>(n)));
    tp.Set(orv::strptr(buf.chars(), static_cast<int>(buf.size())), 0);
  }
  ExactBuffer buf;
  orv::TokenParser tp;
};

struct Token {
  int kind;
  double number;
  int integer;
  bool integerForm;
  std::string text;
  int opId;
  bool operator==(Token const& o) const {
    return kind == o.kind && text == o.text && opId == o.opId &&
           (!(kind & orv::TokNumber) ||
            (SameDouble(number, o.number) && integerForm == o.integerForm)) &&
           (!(kind & orv::TokInteger) || integer == o.integer);
  }
};

Token Current(orv::TokenParser const& tp) {
  Token t{tp.kind, tp.number, tp.integer, tp.integerForm, Str(tp.tokText), tp.opId};
  return t;
}

// Reads tokens up to the end or the first error; true when the end was reached.
bool Tokenize(orv::TokenParser& tp, std::vector<Token>& out) {
  try {
    for (int i = 0; i < 20000; ++i) {
      int before = tp.cursor;
      tp.NextToken();
      FUZZ_CHECK(tp.cursor >= before && tp.cursor <= tp.text.length);
      if (tp.kind == orv::TokEnd) {
        FUZZ_CHECK(tp.cursor == tp.text.length);
        return true;
      }
      FUZZ_CHECK(tp.cursor > before);  // every token consumes text
      out.push_back(Current(tp));
    }
  } catch (orv::MemErrorX const&) {
    throw;
  } catch (orv::ErrorX const& e) {
    FUZZ_CHECK_MSG(orv::fuzz::Message(e).compare(0, 5, "Line ") == 0, orv::fuzz::Message(e));
  }
  return false;
}

std::string QuoteString(std::string const& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '\n') {
      q += "\\n";
    } else if (c == '\r') {
      q += "\\r";
    } else {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
  }
  return q + "\"";
}

std::string NumberText(Token const& t, char sep) {
  std::string s;
  if (std::isinf(t.number) && t.integerForm) {
    s = "1" + std::string(400, '0');  // beyond the double range
  } else if (std::isinf(t.number)) {
    s = std::string("1") + sep + "#INF";
  } else if (std::isnan(t.number)) {
    s = std::string("1") + sep + "#QNAN";
  } else {
    char buf[400];
    std::snprintf(buf, sizeof buf, t.integerForm ? "%.0f" : "%.17e", t.number);
    s = buf;
    for (char& c : s)
      if (c == '.') c = sep;
  }
  return s;
}

std::string Write(std::vector<Token> const& tokens, Config const& c) {
  std::string out;
  for (Token const& t : tokens) {
    if (t.kind == (orv::TokOperator | orv::TokIdent))
      out += "operator " + t.text;
    else if (t.kind & orv::TokNumber)
      out += NumberText(t, c.comma ? ',' : '.');
    else if (t.kind == orv::TokString)
      out += QuoteString(t.text);
    else
      out += t.text;
    out += ' ';
  }
  return out;
}

void CheckTokens(Config const& c, std::string const& text) {
  Parser p(c, text);
  std::vector<Token> tokens;
  Tokenize(p.tp, tokens);
  std::string written = Write(tokens, c);
  Parser q(c, written);
  std::vector<Token> back;
  FUZZ_CHECK_MSG(Tokenize(q.tp, back), "written tokens: " + written);
  FUZZ_CHECK_MSG(back == tokens, "written tokens: " + written);
}

void CheckReaders(Config const& c, std::string const& text, std::vector<uint8_t> const& ops) {
  Parser p(c, text);
  orv::TokenParser& tp = p.tp;
  char sep = c.comma ? ',' : '.';
  try {
    tp.NextToken();
  } catch (orv::ErrorX const&) {
    return;
  }
  for (uint8_t op : ops) {
    try {
      switch (op % 7) {
        case 0:
          tp.NextToken();
          break;
        case 1:
        case 2: {
          double v;
          char buf[64];
          if (op % 7 == 1) {
            tp >> v;
            std::snprintf(buf, sizeof buf, "%.17g", v);
          } else {
            float f;
            tp >> f;
            v = f;
            std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
          }
          std::string t = buf;
          for (char& ch : t)
            if (ch == '.') ch = sep;
          Parser q(c, t);
          q.tp.NextToken();
          double back;
          if (op % 7 == 1) {
            q.tp >> back;
          } else {
            float f;
            q.tp >> f;
            back = f;
          }
          FUZZ_CHECK_MSG(SameDouble(back, v), "number " + t);
          FUZZ_CHECK(q.tp.kind == orv::TokEnd);
          break;
        }
        case 3: {
          int v;
          tp >> v;
          Parser q(c, std::to_string(v));
          q.tp.NextToken();
          int back;
          q.tp >> back;
          FUZZ_CHECK(back == v && q.tp.kind == orv::TokEnd);
          break;
        }
        case 4: {
          bool keyword = tp.kind == (orv::TokOperator | orv::TokIdent);
          std::string id = Str(orv::ReadIdent(tp));
          FUZZ_CHECK(!id.empty());
          if (!keyword)
            for (char ch : id) FUZZ_CHECK(orv::IdentCharQ(ch));
          break;
        }
        case 5: {
          std::string s = Str(orv::ReadString(tp));
          Parser q(c, QuoteString(s));
          q.tp.NextToken();
          FUZZ_CHECK(q.tp.kind == orv::TokString && Str(q.tp.tokText) == s);
          break;
        }
        default: {
          char ch = static_cast<char>(op >> 3 ? "-+*/=;,(.aA"[(op >> 3) % 11] : '-');
          bool want =
              tp.tokText.length == 1 &&
              (c.caseSensitive ? tp.tokText.chars[0] == ch
                               : std::tolower(static_cast<unsigned char>(tp.tokText.chars[0])) ==
                                     std::tolower(static_cast<unsigned char>(ch)));
          FUZZ_CHECK(tp.PeekToken(ch) == want);
          break;
        }
      }
    } catch (orv::MemErrorX const&) {
      throw;
    } catch (orv::ErrorX const& e) {
      FUZZ_CHECK_MSG(orv::fuzz::Message(e).compare(0, 5, "Line ") == 0, orv::fuzz::Message(e));
      return;
    }
    FUZZ_CHECK(tp.cursor >= 0 && tp.cursor <= tp.text.length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  ByteReader in(data, size);
  uint8_t config = in.Byte();
  std::vector<uint8_t> ops = in.Bytes(in.Byte());
  std::vector<uint8_t> rest = in.Rest();
  std::string text(rest.begin(), rest.end());
  Config c{!(config & 1), (config & 2) != 0, (config & 4) != 0, (config & 8) != 0,
           (config & 32) != 0};
  if (config & 16)
    CheckReaders(c, text, ops);
  else
    CheckTokens(c, text);
  return 0;
}
