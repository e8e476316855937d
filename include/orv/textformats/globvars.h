// globvars: the text form of a symbol table. One line per symbol, "type name value", with the
// symbol's comment as "#" lines above it, and the word "end_vars" at the end:
//
//   (an empty first line)
//   # window size
//   int width 640
//   double scale 0.1
//   string title My\ Scene
//   end_vars
//
// Type words are "bool" (value 1 or 0; read also as true or false), "int", "float", "double" and
// "string"; Pointer and Unknown symbols are never written. Names and string values are escaped
// tokens: a backslash before a backslash, a double quote or a white-space character keeps that
// character, a backslash and three octal digits stand for one byte (the empty text is written
// as a backslash and "000"), and a token ends at unescaped white space. Floats and doubles are
// written in the shortest form that reads back as the same value (0.1, 3.14159265, 1e+20, inf,
// nan), so a saved table loads back unchanged. All text is in the "C" locale whatever the stream
// or process locale; files are written with "\n" line ends and read with "\n" or "\r\n".
//
//   orv::refptr<ISymTab> tab = orv::CreateSymTab();
//   tab->SetDouble("scale", 0.1);
//   if (!orv::SaveSymTab(tab, "settings.txt", nullptr)) ...   // replaced safely, or untouched
//   orv::refptr<ISymTab> back = orv::CreateSymTab("settings.txt");
//
// Reading is tolerant of single bad lines: a malformed value or an unknown type word is skipped
// (logged when a log client is registered) and reading goes on. Text that ends, or a stream that
// fails, before "end_vars" is reported: the stream reader sets the stream's failbit, the file
// reader returns null.
#ifndef ORV_TEXTFORMATS_GLOBVARS_H
#define ORV_TEXTFORMATS_GLOBVARS_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/textformats/isymtab.h>

#include <iosfwd>

namespace orv {

// Writes the table as globvars text: "\n", then every symbol in iteration order (only those
// whose names begin with prefix, compared byte by byte, when prefix is not null or empty), each
// as its comment lines (when not empty) and its symbol line, then "end_vars\n". A Pointer or
// Unknown symbol gets neither line nor comment; with a log client registered, "globvars: Unknown
// type: " + the type number + "\r\n" is logged. A stream error stops the symbol lines; the end
// mark is still written. True when the stream shows no error afterwards; false at once for a
// null table (nothing written).
ORV_API bool SaveSymTab(ISymTab* table, std::ostream& out, char const* prefix);
// The same into a file, replaced through the safe-save path: the text goes to a temporary file
// beside it, which then takes the file's place in one rename, so the old contents survive any
// failure. False for a null table (the file is not touched) and when the file cannot be
// written (a warning then says why; see <orv/core/safesave.h>).
ORV_API bool SaveSymTab(ISymTab* table, char const* fileName, char const* prefix);

// Reads globvars text into a new table (reference count 0). Null when the stream is failed or
// bad on entry. Comment lines ("#" to the line end, one trailing CR dropped) are joined with
// "\n" and given to the symbol stored next; a name that occurs twice keeps the later value. A
// bool value other than true, 1, false, 0 logs "globvars: bad value for bool: " + value + "\r\n",
// a number that does not read whole logs "globvars: bad value for int: " (float, double) + value
// + "\r\n", an unknown type word logs "Unknown type: " + word + "\r\n"; each such line (type word,
// name, value) is skipped and reading goes on. Reading ends after the white space that follows
// "end_vars", so further data may follow in the stream. When the text ends or the stream fails
// before "end_vars", the symbols read so far are returned, "globvars: text ends before end_vars"
// is logged and the stream's failbit is set.
ORV_API ISymTab* CreateSymTab(std::istream& in);
// The same from a file, opened for reading without creating it. Null when the file cannot be
// opened, and when its text does not end properly (the reading above sets the failbit).
ORV_API ISymTab* CreateSymTab(char const* fileName);

// Reads one escaped token: skips white space, then reads up to an unescaped white-space
// character (consumed) or the end of the stream. False when no token can be read (the stream
// ends or fails first, a NUL byte, an escape cut off by the end); token then holds what was read.
// An octal escape whose byte (its value's low 8 bits) is 0 ends the token there.
ORV_API bool ReadGlobvarsToken(std::istream& in, cstring& token);
// Writes text (null: empty) as an escaped token: "\\000" for the empty text; '"' and '\\' with a
// backslash in front; blank, tab, LF, VT, FF and CR as a backslash and the character; 0x20 to
// 0x7E as they are; every other byte as a backslash and three octal digits (0x01 "\\001", 0x80
// "\\600", 0xFF "\\777").
ORV_API void WriteGlobvarsToken(std::ostream& out, char const* text);
// Writes a non-empty comment as "#" lines: every line feed becomes "\n#"; tabs, printable
// characters and bytes 0x80 to 0xFF are kept, other control characters dropped; then "\n".
// Nothing for a null or empty comment.
ORV_API void WriteGlobvarsComment(std::ostream& out, char const* comment);

}  // namespace orv

#endif  // ORV_TEXTFORMATS_GLOBVARS_H
