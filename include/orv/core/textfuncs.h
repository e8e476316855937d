// Small text services beside the string class: line breaks, splitting and joining, trimming,
// number parsing, string resources of modules, whole files read into a string and written from
// one, stream reads and writes that throw, the text form of GUIDs, a sorted keyword table
// (StringMatcher) and CollectStringInfo, which turns a client's tree of InfoNode objects into
// indented lines.
//
//   orv::cstring text = orv::FileToString("notes.txt");        // empty when it cannot be read
//   text = orv::FixNewlines(text);                              // every line end "\r\n"
//   orv::strptr key, value;
//   if (orv::GetBeforeAfter("size=12", "=", key, value)) ...   // "size", "12"
//   orv::_GUID g;
//   if (orv::ParseGuid("{00000001-0000-0000-0000-000000000000}", g)) {
//     orv::cstring s;
//     s << orv::PrintGuid{&g, false};                            // "00000001-0000-..."
//   }
//
// Nothing here throws for bad text: the parsers return false, -1 or an empty string. Allocation
// failures throw MemErrorX; the X forms of the file functions throw ErrorX. None of these
// functions keeps state; a StringMatcher is read-only after Set.
#ifndef ORV_CORE_TEXTFUNCS_H
#define ORV_CORE_TEXTFUNCS_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/strptr.h>
#include <orv/core/tary.h>
#include <orv/platform/win32_base.h>

#include <iosfwd>

namespace orv {

// ---- Lines, splitting, trimming, numbers

// False when pos equals the text length or text[pos] is neither '\r' nor '\n'; else pos moves
// past "\r\n", a lone '\r' or a lone '\n' and the result is true. 0 <= pos <= text length.
ORV_API bool SkipNewLine(strptr const& text, int& pos);
// A new string in which every "\r\n", lone '\r' and lone '\n' is "\r\n".
ORV_API cstring FixNewlines(cstring const& text);
// a + "\r\n" + b when both are non-empty; else whichever is non-empty (b when both are empty).
ORV_API cstring JoinLines(cstring a, cstring b);
// True when separator occurs in text (exact search): before is the text up to its first
// occurrence, after the text behind it. False (also for an empty separator): before is the
// whole text, after the null, empty view.
ORV_API bool GetBeforeAfter(strptr text, strptr separator, strptr& before, strptr& after);
// A new string: white space of the "C" locale (blank, \t, \n, \v, \f, \r) removed from both
// ends, then lower-cased ('A'..'Z'). Null gives the empty string.
ORV_API cstring TrimAndLower(char const* text);
// True and value set when a number starts the text as the C library's sscanf "%lf" reads one,
// in the "C" locale whatever the process locale: leading white space skipped, an optional sign,
// decimal digits with an optional fraction and exponent, hexadecimal floating forms ("0x1.8p1"),
// "inf", "infinity", "nan" in any case, and the Windows forms "1.#INF", "-1.#IND", "1.#QNAN";
// trailing text is ignored. A value beyond the double range gives an infinity or 0. False and
// value untouched otherwise (also for null).
[[nodiscard]] ORV_API bool ParseDouble(char const* text, double& value);

// ---- String resources

// True with the string resource id of the module in text (any length); false with text
// empty when the resource does not exist or is empty. Reads win32::LoadStringA.
[[nodiscard]] ORV_API bool LoadStringA(win32::HINSTANCE module, cstring& text, int id);
// The string resource, or the empty string.
ORV_API cstring LoadStringA(win32::HINSTANCE module, int id);

// ---- Whole files (file names may separate with "/" or "\\")

// The whole file as a string, read in binary mode in blocks of 1024 bytes; NUL bytes stay in
// the string. The empty string when the file cannot be opened.
ORV_API cstring FileToString(char const* fileName);
// The whole file through WinFile: OpenReadX, the file size, ReadX of that many bytes; the
// string ends at the first NUL byte of the file (and at the bytes actually read). Throws the
// ErrorX texts of WinFile ("Cannot open file %1 for reading; Error: %2", ...).
ORV_API cstring FileToStringX(char const* fileName);
// Writes the text to the file in binary mode (an existing file is truncated); true when the
// data has been written and the file closed without error.
[[nodiscard]] ORV_API bool StringToFile(strptr text, strptr fileName);
// The same through WinFile::OpenWriteX and WriteX; throws the ErrorX texts of WinFile.
ORV_API void StringToFileX(strptr text, strptr fileName);

// ---- GUIDs

// The Windows GUID structure {u32 Data1; u16 Data2; u16 Data3; u8 Data4[8]}. Text form: 32
// hexadecimal digits in groups of 8, 4, 4, 4 and 12 separated by '-' (36 characters), optionally
// in '{' '}' (38 characters).
using _GUID = win32::GUID;

// True and guid set when text is a GUID in the text form (digits of either case); false
// otherwise, guid untouched.
[[nodiscard]] ORV_API bool ParseGuid(strptr text, _GUID& guid);
// The GUID read from the text; fields that malformed text does not give are 0.
ORV_API _GUID ParseGuid(strptr text);
// Only counts: true when every character is a hexadecimal digit, '-', '{' or '}', with exactly
// 32 digits and 4 '-', and either no braces or exactly one '{' and one '}' (anywhere).
ORV_API bool IsGuid(strptr text);

// Manipulator: appends the GUID in the text form with lower-case digits, in braces when braces
// is true.
struct PrintGuid {
  _GUID const* guid;
  bool braces;
};
ORV_API cstring& operator<<(cstring& s, PrintGuid const& g);

// ---- Keyword table

// Exact, case-sensitive lookup of a word in a fixed table. The strings are not copied: they
// must outlive the matcher. After Set it may be searched from several threads.
class ORV_API StringMatcher {
 public:
  // Loads the table: words in the given order, sorted the same pointers in strcmp order, and
  // order[i] the position in words of sorted[i]. n >= 0 NUL-terminated words.
  void Set(char const** words, int n);
  // The position, in the order passed to Set, of the word equal to key, or -1. Among equal
  // words one of them is found.
  int Find(strptr key) const;

  TAry<char const*> sorted;
  TAry<char const*> words;
  TAry<int> order;
};

// ---- Info trees

class StringInfoCollector;

// Implemented by clients: a node of a tree that CollectStringInfo turns into text.
class ORV_API InfoNode {
 public:
  // The node's one-line text; empty for a node without text.
  virtual cstring GetInfo() = 0;
  // Calls collector.VisitChild for each child in order; may call collector.AddLine to add lines
  // of its own.
  virtual void ForEachChild(StringInfoCollector& collector) = 0;

 protected:
  ~InfoNode() = default;
};

// The object CollectStringInfo passes to the nodes.
class ORV_API StringInfoCollector {
 public:
  StringInfoCollector(char const* prefix, int indentStep, int depth);
  virtual ~StringInfoCollector();

  // When line is not empty: "\n" first when text is not empty, then indent blanks and line.
  virtual void AddLine(cstring const& line);
  // Visits child one level deeper (nothing for null).
  virtual void VisitChild(InfoNode* child);

  // Visits a node at the current depth (see CollectStringInfo).
  void Visit(InfoNode& node);

  cstring text;
  cstring prefix;
  int indentStep;
  int indent;
  int depth;
};

// The tree's text: each node with text on its own line, indented by indentStep blanks per level
// of nodes with text above it; depth levels below the root are visited. Every line but the first
// that belongs to a node above the deepest visited level has prefix after its indentation (so a
// tree of depth 1 shows no prefix). Lines are joined by "\n", without a line break at the end.
// A negative depth or step counts as 0. For a root R with children A and B, depth 2, step 2 and
// prefix "- ": "R\n  - A\n  - B".
ORV_API cstring CollectStringInfo(InfoNode& root, int depth, char const* prefix, int indentStep);

}  // namespace orv

// ---- Streams (outside the library's namespace)

// Reads n bytes; throws orv::ErrorX("I/O: Read failed") when the stream's fail or bad bit is
// set afterwards. Returns the stream.
ORV_API std::istream& readx(std::istream& in, void* buffer, int n);
// Writes n bytes; throws orv::ErrorX("I/O: Write failed") on the fail or bad bit.
ORV_API std::ostream& writex(std::ostream& out, void const* buffer, int n);

#endif  // ORV_CORE_TEXTFUNCS_H
