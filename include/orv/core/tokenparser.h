// TokenParser: a ParserBase that classifies its text into tokens with one token of look-ahead:
// end of text, identifier, number (flagged when it is an integer), string literal (adjacent
// literals joined) and operator from the parser's operator table, plus the keyword "operator"
// that turns the operator after it into a name. Beside it stand stream-style readers: on a
// TokenParser they consume the current token and load the next; on a plain ParserBase they work
// on characters.
//
//   orv::TokenParser tp;
//   orv::cstring ops[] = {"-", "=", ";"};
//   tp.SetOps(orv::aryptr<orv::cstring>(ops, 3), orv::aryptr<int>());
//   tp.Set("size = -12;", 0);
//   tp.NextToken();                              // load the first token
//   orv::strptr name = orv::ReadIdent(tp);       // "size"; the current token is now "="
//   tp.NextToken();                              // skip "="
//   int n;
//   tp >> n;                                     // -12 (the "-" operator, then an integer)
//
//   orv::ParserBase pb;
//   pb.Set("{ \"a\", \"b\" } 2.5", 0);
//   orv::ReadStringArray list;
//   double d;
//   pb >> list >> d;                             // {"a", "b"}, 2.5
//
// Every failure is an ErrorX with the located text of ParserBase::ErrorStr. A TokenParser
// belongs to one thread.
#ifndef ORV_CORE_TOKENPARSER_H
#define ORV_CORE_TOKENPARSER_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/parser.h>
#include <orv/core/strptr.h>
#include <orv/core/tary.h>

namespace orv {

// Token kinds, a bit set in TokenParser::kind.
enum TokenKind {
  TokIdent = 2,      // identifier (with TokOperator: the keyword form, 34)
  TokNumber = 4,     // number; value in number
  TokString = 8,     // string literal, escapes resolved
  TokInteger = 16,   // with TokNumber: an integer form (no fraction, no exponent) of at most
                     // 2147483647; value also in integer
  TokOperator = 32,  // operator; id in opId
  TokEnd = 256,      // end of the text
};

class ORV_API TokenParser : public ParserBase {
 public:
  // A ParserBase as constructed (no comments, caret errors, '.' separator), case-sensitive, with
  // the keyword "operator"; no token loaded yet (kind 0, empty text, token start 0).
  TokenParser();
  ~TokenParser() override;

  // Skips white space and comments and reads the next token into the fields:
  //  - the end of the text: TokEnd;
  //  - an IdentStartQ character starts an identifier (TokIdent). When it equals the operator
  //    keyword (as caseSensitive says), the operator written after it is read instead and the
  //    kind is TokOperator | TokIdent, with that operator's name and id;
  //  - a digit, or the decimal separator followed by a digit, starts a number (never a sign):
  //    TokNumber, plus TokInteger for an integer form of at most 2147483647 (then integer holds
  //    it). Larger integer forms are plain TokNumber tokens: the int reader refuses them with
  //    "Integer out of range ", the double and float readers take them;
  //  - the open quote starts a string literal (TokString); literals separated only by white
  //    space or comments are joined into one token, kept in literals;
  //  - anything else is an operator of the table (TokOperator), or "Unexpected character " + c
  //    + "." at the cursor.
  // Throws the errors of ParseNumber, ParseStringAppend and ParseOpName.
  void NextToken();
  // True when the current token's text is exactly the one character c (A-Z and a-z compare
  // equal when caseSensitive is false); the kind is not looked at, so number and end tokens
  // (empty text) never match.
  bool PeekToken(char c) const;

  int tokStart;            // position of the current token, after the white space before it
  int kind;                // TokenKind bits of the current token
  double number;           // value of a number token
  int integer;             // value of a TokInteger token; stale for other tokens
  strptr tokText;          // identifiers: a view of the text; operators: of the table's name;
                           // strings: of their literals entry; numbers and the end: empty
  int opId;                // id of an operator token, -1 for every other token
  bool caseSensitive;      // how the keyword, PeekToken and the readers' minus sign compare
  cstring opKeyword;       // "operator"; empty disables the keyword form
  TAry<cstring> literals;  // one entry per string token read, kept for the parser's lifetime
  bool integerForm;        // the current number token had neither fraction nor exponent (also when
                           // too large for TokInteger)
};

// Optional minus (the current token is the operator "-": the table must contain "-" for
// negative numbers), then a number token, whose value (negated after the minus) is stored; the
// next token is loaded. The identifiers "inf", "infinity" and "nan" (any case) are read as an
// infinity and a NaN. Throws "Number expected" at the token start.
ORV_API TokenParser& operator>>(TokenParser& tp, double& value);
// The same, rounded once from the token's text to the nearest float (ParseFloatChecked; not
// through the token's double); values beyond the float range give an infinity.
ORV_API TokenParser& operator>>(TokenParser& tp, float& value);
// Optional minus, then an integer token, negated after the minus; -2147483648 is accepted.
// Throws "Integer expected" at the token start for another token, "Integer out of range " for
// an integer form outside the int range.
ORV_API TokenParser& operator>>(TokenParser& tp, int& value);
// The text of the current TokIdent token (a keyword-operator token too: its operator's name),
// then NextToken. Throws "Identifier expected" at the token start.
ORV_API strptr ReadIdent(TokenParser& tp);
// The text of the current TokString token, then NextToken. Throws "String expected" at the
// token start.
ORV_API strptr ReadString(TokenParser& tp);

// The target of the braced-list reader: a growable array of strings.
class ReadStringArray : public TAry<cstring> {};

// SkipWs, then a number (ParseNumber without hexadecimal; integers of any size) is stored.
ORV_API ParserBase& operator>>(ParserBase& p, double& value);
// The same, rounded once from the text to the nearest float (ParseFloatChecked); values beyond
// the float range give an infinity.
ORV_API ParserBase& operator>>(ParserBase& p, float& value);
// SkipWs, ParseNumber without hexadecimal, then the nearest int to the value (halves to even)
// is stored; when that int differs from the value, "Integer expected" at the cursor (the int
// has already been stored: -2147483648 for a value outside the int range or a NaN).
ORV_API ParserBase& operator>>(ParserBase& p, int& value);
// SkipWs, then lit must stand at the cursor (case-sensitive) and is consumed; else
// lit + " expected" at the cursor.
ORV_API ParserBase& operator>>(ParserBase& p, strptr const& lit);
// A braced list of quoted strings: out is emptied; after white space "{" must follow ("{
// expected"); then strings, each optionally followed by ',' (a ',' before the '}' is allowed),
// up to '}'. Adjacent strings are separate elements. The end of the text inside the list raises
// "Open quote expected".
ORV_API ParserBase& operator>>(ParserBase& p, ReadStringArray& out);

}  // namespace orv

#endif  // ORV_CORE_TOKENPARSER_H
