// ParserBase: the hand-written text cursor under every text reader of the library (XML, HTML,
// expressions, "dllmap.txt", the token parser). It walks a cursor over a text it does not copy,
// skips white space and comments, reads identifiers, numbers, quoted strings, operators from a
// caller-given table, lines, words and spans up to a terminator, and reports errors with the
// line number, the offending line and a caret under the error position.
//
//   orv::ParserBase p;
//   p.comments.SetLanguage(orv::CommentInfo::LangC);
//   p.Set("width = 2.5 // metres\n", 0);
//   p.SkipWs();
//   orv::strptr name = p.GetIdent();             // "width"
//   p.SkipWs();
//   if (!p.SkipChar('=')) p.ErrorAt(p.cursor, "'=' expected");
//   p.SkipWs();
//   bool isInt;
//   double w = p.ParseNumber(isInt, false);      // 2.5, isInt false
//
// A failed read throws ErrorX whose text is the located error text, for example
//   Line 2: Identifier expected\r\n2:   = 3\r\n     ^
// (see ErrorStr). Texts may end their lines with "\n", "\r\n" or a lone "\r", and the last line
// needs no line end.
//
// Characters are bytes. A byte from 0x80 to 0xFF is never a member of any CharSet (never white
// space, digit or identifier character) but is otherwise an ordinary character: inside strings,
// words and spans it is kept like any other, and it never reads as the end of the text.
// Positions are int byte offsets; the end of the text is the position equal to its length.
// No text can make the parser read outside [text.chars, text.chars + text.length).
//
// A parser, its line table and its operator table belong to one thread. The viewed text must
// stay alive and unchanged while the parser uses it.
#ifndef ORV_CORE_PARSER_H
#define ORV_CORE_PARSER_H

#include <orv/config.h>
#include <orv/core/charset.h>
#include <orv/core/cstring.h>
#include <orv/core/strptr.h>
#include <orv/core/tary.h>

namespace orv {

// Comment syntax: the delimiters are views of static literals; CommentInfo owns nothing.
struct ORV_API CommentInfo {
  enum Language {
    LangC = 0,       // "//" line comments, "/*" "*/" block comments, nested set to false
    LangNone = 1,    // no comments (nested left as it is)
    LangHash = 2,    // "#" line comments, nested set to false
    LangMarkup = 3,  // "<!--" "-->" block comments, nested set to false
  };

  bool nested;        // block comments nest: a start delimiter inside one opens a further level
  strptr line;        // line-comment delimiter; empty when there are none
  strptr blockStart;  // block-comment delimiters; both empty when there are none. Block comments
  strptr blockEnd;    // are active only when both are set.

  // Clears the three delimiters, then SetLanguage(LangC).
  CommentInfo();
  // Sets the delimiters of the language as listed above; any other value acts as LangNone.
  void SetLanguage(Language lang);
  // The same for a language given by its number (0 LangC, 1 LangNone, 2 LangHash,
  // 3 LangMarkup), as callers that keep the syntax in a plain int pass it; any other number
  // acts as LangNone.
  void SetLanguage(int lang) {
    SetLanguage(lang >= LangC && lang <= LangMarkup ? static_cast<Language>(lang) : LangNone);
  }
};

// String quoting.
struct QuoteInfo {
  int escape = 92;   // the escape character (backslash); a value outside 0..255 disables escapes
  char open = '"';   // the open quote
  char close = '"';  // the close quote
};

// Line-start table of a text, built lazily. A line end is CR LF, a lone CR or a lone LF; a text
// that ends with a line end has a last, empty line starting at its length.
class ORV_API LineNumbers {
 public:
  LineNumbers();

  // Takes the text; the table becomes invalid.
  void Set(strptr const& text);
  // Builds the table when it is not valid. Const-callable: building it is not a visible change.
  void Validate() const;
  // 0-based index of the line containing pos (the last line start not above pos). A position on
  // a line end belongs to the line it ends (also the LF of a CR LF pair).
  int GetLineNumber(int pos) const;
  // Line number line (0-based) without trailing white space; an empty view for a line number
  // outside 0 .. GetLineCount() - 1.
  strptr GetLine(int line) const;
  // The number of lines (at least 1).
  int GetLineCount() const;

  mutable TAry<int> starts;  // starts[0] = 0, then the position after every line end
  mutable bool valid;        // the table matches the text
  strptr text;               // the text whose lines are counted
};

// The number of line ends (CR LF, lone CR, lone LF) that begin before pos; 0 when pos is
// negative or above the text length. Unlike LineNumbers::GetLineNumber, a position on the LF of
// a CR LF pair counts that pair (it gives the next line).
ORV_API int GetLineNumber(strptr const& text, int pos);

class ORV_API ParserBase {
 public:
  // An empty text, cursor 0, white space WhiteCharQ, no comments, '"' quotes with backslash
  // escapes, '.' as the decimal separator, caret error texts, no operators.
  ParserBase();
  virtual ~ParserBase();
  ParserBase(ParserBase const&) = delete;
  ParserBase& operator=(ParserBase const&) = delete;

  // ---- Text and cursor

  // text = text, cursor = pos (0 <= pos <= text.length); the line table takes the same text and
  // becomes invalid.
  void Set(strptr text, int pos = 0);
  // Skips white space and comments; returns the span skipped (old cursor to new cursor).
  // A line comment runs up to, not including, the next CR or LF, so a line end after a comment
  // is seen in line mode. A block comment still open at the end of the text ends there.
  // Throws "Comment terminator found where no comment exists" (at the position after the
  // terminator) for a block-comment end outside any comment.
  strptr SkipWs();
  // on: white space becomes " \t" (line ends become significant); off: WhiteCharQ.
  void SetLineMode(bool on);
  // The byte at the cursor as 0..255, or -1 at the end of the text; cursor unchanged.
  int PeekChar() const;
  // True and cursor + 1 when the character at the cursor is c; else false.
  bool SkipChar(char c);
  // True when the text at the cursor begins with s (false when fewer characters are left).
  // Case-sensitive: bytes compared over s's length, stopping early (equal) at a NUL byte that
  // both hold at the same place; otherwise strptr::CompareNoCase must report equality.
  bool PeekStr(strptr s, bool caseSensitive = true) const;
  // PeekStr, and on success the cursor moves past s.
  bool SkipStr(strptr const& s, bool caseSensitive = true);
  // Searches forward from the cursor for s; on success the cursor ends just after the match. On
  // failure false, the cursor left at text length - s length + 1, or unchanged when it was
  // already beyond that.
  bool FindNext(strptr s, bool caseSensitive = true);

  // ---- Spans, lines and words

  // An identifier: an IdentStartQ character ("a-zA-Z_"), then IdentCharQ characters
  // ("0-9a-zA-Z_"); the cursor ends after it. Throws "Identifier expected" at the cursor when
  // the first character does not qualify.
  strptr GetIdent();
  // The longest run of characters in set (may be empty); the cursor ends after it.
  strptr GetSequence(CharSet const& set);
  // The text before the first character in set, or up to the end; the cursor ends on that
  // character, or at the end.
  strptr GetUpTo(CharSet const& set);
  // The text from the cursor to the first occurrence of term (compared as PeekStr), term
  // excluded; the cursor ends after term. Throws "Expected " + term at the position where the
  // search stopped (one past the last position tried, or the cursor when none could be tried);
  // the cursor is then unchanged.
  strptr GetUpTo(strptr term, bool caseSensitive = true);
  // The same, the cursor ending on term.
  strptr GetUpToExcluding(strptr term, bool caseSensitive = true);
  // After SkipWs, the run of characters that are neither white space nor CR or LF (empty at the
  // end); the cursor ends after it.
  strptr GetWord();
  // The rest of the current line without its line end; the cursor ends after the line end
  // (CR LF, CR or LF), or at the end.
  strptr GetLine();
  // The text from the start of the current line to the cursor. The cursor then ends at the end
  // of the previous line (before its CR LF, CR or LF), or at 0 on the first line, so that
  // repeated calls walk back line by line.
  strptr GetLineBack();
  // True when the character at the cursor is CR or LF; cursor unchanged.
  bool PeekNewLine() const;
  // True when a line end (CR LF, CR or LF) stands at the cursor; the cursor moves after it.
  bool SkipNewLine();
  // True when a line end ends just before the cursor (LF, CR LF or a lone CR); the cursor moves
  // before it.
  bool SkipNewLineBack();
  // True when only white space and line continuations (a backslash before a line end) stand
  // between the cursor and a line end or the end of the text. At a CR or LF it ends with SkipWs
  // (so in line mode the cursor stays on the line end); at the end of the text the cursor is at
  // the end. False with the cursor on the first other character.
  bool WsEolQ();

  // ---- Strings

  // Empties out, then ParseStringAppend(out).
  void ParseString(cstring& out);
  // Reads a quoted string at the cursor and appends its characters to out. After the escape
  // character the next character is taken literally (a CR LF pair as one), except 'n' (LF),
  // 'r' (CR) and 't' (TAB); every byte value is an ordinary character. When the escape equals
  // the close quote, a doubled close quote stands for one and a single one ends the string.
  // Throws "Open quote expected" (at the cursor), "Unexpected end of text" (at the end, for a
  // string cut off by the end of the text), "Unterminated string" (at the end, for an escape
  // character that is the last byte of the text) or "End of line encountered while parsing
  // string" (after an unescaped CR or LF).
  void ParseStringAppend(cstring& out);
  // SkipWs; when the open quote stands at the cursor, ParseString(out) and true; else false
  // (cursor after the white space). Throws as ParseStringAppend.
  bool MaybeParseString(cstring& out);

  // ---- Numbers

  // Reads one character and returns its digit value. Throws "Unexpected end of text" at the
  // end, "Digit expected" (at the position after it) when it is not a decimal digit.
  int GetDigit();
  // One or more decimal digits, accumulated as value x 10 + digit in double. Errors as GetDigit.
  double ParseDigits();
  // One or more decimal digits read as a decimal fraction (25 gives 0.25). Errors as GetDigit.
  double ParseFraction();
  // One or more hexadecimal digits (at most eight significant ones, leading zeros not counted)
  // as a 32-bit value taken as a signed int ("FFFFFFFF" gives -1). Throws "Unexpected end of
  // text" at the end, "Hexadecimal number too large to fit in 32 bits" after a ninth significant
  // digit, "Error while parsing a hexadecimal number" after a character that is not a
  // hexadecimal digit.
  int ParseHexDigits();
  // A number: an optional '-' (no '+'), then digits with an optional fraction after the decimal
  // separator and an optional exponent ('e' or 'E', an optional sign, digits), or, with
  // allowHex, "0x"/"0X" and hexadecimal digits (the 32-bit value taken as a signed int). isInt
  // tells whether it had neither fraction nor exponent (hexadecimal numbers are integers).
  // Decimal values are correctly rounded, in the "C" locale whatever the process locale.
  // Not-a-number forms: "inf", "infinity" and "nan" in any case (not followed by an identifier
  // character) give an infinity or a NaN; after the separator, "#INF", "#IND", "#NAN" and
  // "#QNAN" (then any digits, as in 1.#INF00) go to HandleNAN. Throws "Number expected" (at the
  // first character after the '-') when no number starts there, "Expected exponent while
  // parsing scientific notation" (after 'e' and its sign), "Integer out of range" (after the
  // number) for an integer above 4294967295, and the errors of ParseHexDigits.
  double ParseNumber(bool& isInt, bool allowHex);
  // At the cursor, "#INF", "#IND", "#NAN" or "#QNAN" (case-sensitive) gives kind 1, 2, 3 or 3;
  // any digits after the word are skipped; HandleNAN(value, negative, kind) runs with the cursor
  // on the '#', then the cursor is set after the digits and the result is true. Otherwise false,
  // cursor unchanged.
  bool ParseNAN(double& value, bool negative);
  // The hook of the "#INF", "#IND" and "#NAN" forms; the hook decides the sign. The default
  // stores -infinity or +infinity for kind 1 and a NaN with the sign bit of negative for kinds
  // 2 and 3; any other kind throws "Not A Number" at the cursor. A derived parser may override
  // it to store other values or to refuse the forms.
  virtual void HandleNAN(double& value, bool negative, int kind);

  // ---- Operators and errors

  // Sets the operator table: a copy of the names, with ids[i] as the id of names[i] (-1 for
  // names without an id, and for all when ids is empty), sorted longest first (fewer than 20
  // names keep their given order among equal lengths).
  void SetOps(aryptr<cstring> names, aryptr<int> ids);
  // Consumes the longest operator of the table at the cursor (case-sensitive); stores its id
  // through id when id is not null; returns a view of the table's own name. Throws "Unexpected
  // character " + c + "." at the cursor when none stands there, and "Unexpected end of text" at
  // the end of the text. Empty names never match.
  strptr ParseOpName(int* id = nullptr);
  // The located error text for pos (clamped to 0 .. text length), with L the 1-based line of
  // pos and lineText that line without trailing white space. With caretErrors:
  //   "Line " L ": " msg "\r\n" L ": " lineText "\r\n" N blanks "^"
  // where N = (digits of L) + 2 + (pos - line start), so the caret stands under pos (bytes are
  // counted, tabs not expanded). Without:
  //   "Line " L " Column " (pos - line start + 1) ": " msg "\r\n" L ": " lineText
  cstring ErrorStr(int pos, strptr const& msg) const;
  // throwIt: throws ErrorX(ErrorStr(pos, msg)). Otherwise, when a log client is registered,
  // logs "Parser Error: " + ErrorStr(pos, msg) + "\r\n" and returns.
  void ErrorAt(int pos, strptr const& msg, bool throwIt = true) const;
  // ErrorAt(pos, msg, true), for callers that need the compiler to know it never returns.
  [[noreturn]] void ThrowAt(int pos, strptr const& msg) const;

  // ParseNumber; with checkIntRange false, integers of any size are read (the double and float
  // readers use this form).
  double ParseNumberChecked(bool& isInt, bool allowHex, bool checkIntRange);
  // The same number as ParseNumberChecked with checkIntRange false reads, rounded once, from the
  // text to the nearest float (ties to even; not through a double, which would round twice).
  // A value beyond the float range gives an infinity, one below half the smallest float 0 (with
  // the sign). Same cursor movement and errors.
  float ParseFloatChecked(bool& isInt, bool allowHex);

  // ---- Fields: users set the comment syntax, quotes, separator and caretErrors directly.

  TAry<cstring> opNames;  // operator names, longest first
  TAry<int> opIds;        // operator ids, parallel to opNames
  LineNumbers lines;      // line table over the same text
  bool caretErrors;       // error texts show a caret line instead of a column number
  strptr text;            // the text being parsed; not owned
  CharSet white;          // white space
  char decimalSeparator;  // decimal separator, compared as a byte
  int cursor;             // position of the next character, 0 .. text.length
  CommentInfo comments;   // comment syntax
  QuoteInfo quotes;       // string quoting

 private:
  void InternalCtor();
  // The number reader behind ParseNumberChecked and ParseFloatChecked; with asFloat, also the
  // value rounded to float from the text.
  double ScanNumber(bool& isInt, bool allowHex, bool checkIntRange, float* asFloat);
};

}  // namespace orv

#endif  // ORV_CORE_PARSER_H
