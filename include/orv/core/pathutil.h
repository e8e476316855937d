// Text and path utilities: file names taken apart and put together, relative paths, the host
// program's directory, numbered message patterns (FormatMsg) and per-thread scratch strings.
//
// Paths are plain text: "/" and "\\" both separate components when a path is taken apart (files
// made on Windows still resolve), "/" joins, and a path is absolute when it starts with a
// separator. A drive prefix such as "D:" is an ordinary name. Only GetFullPath and the two
// module-name functions touch the system. Functions that return a strptr give a view into
// their argument and never allocate.
//
//   orv::strptr name = orv::GetFileName("tex/wood.grain.jpg");       // "wood.grain"
//   orv::strptr ext = orv::GetFileExt("tex/wood.grain.jpg");         // ".jpg"
//   orv::cstring p = orv::DirFileJoin("/data/meshes", "cube.simp");  // "/data/meshes/cube.simp"
//   orv::cstring r = orv::GetRelativePath("/data/m/cube.simp", "/data/tex/a.jpg");
//   // r == "../tex/a.jpg"
//   orv::cstring msg = orv::FormatMsg("Cannot open file %1 for reading; Error: %2", file, err);
//
//   orv::cstring* tmp = orv::GetTempString();   // empty, lent to the caller
//   *tmp << "scratch";
//   orv::ReleaseTempString(tmp);                // back to this thread's pool
#ifndef ORV_CORE_PATHUTIL_H
#define ORV_CORE_PATHUTIL_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/strptr.h>
#include <orv/platform/win32_base.h>

namespace orv {

// True for the characters that separate path components: '/' and '\\'.
inline bool PathSeparatorQ(char c) { return c == '/' || c == '\\'; }

// The last component without its extension: "dir/a.b.txt" gives "a.b", ".profile" gives "".
ORV_API strptr GetFileName(strptr path);
// The extension of the last component, from its last '.' on ('.' included): "x.tar.gz" gives
// ".gz". A null, empty view when the last component has no '.'.
ORV_API strptr GetFileExt(strptr path);
// The text up to and including the last separator; empty (at the path's start) when there is
// none: "a/b/c.txt" gives "a/b/".
ORV_API strptr GetFilePath(strptr path);
// The path without the extension of its last component (the whole path when there is none).
ORV_API strptr StripExt(strptr path);
// The last component, extension included: "a/b/c.txt" gives "c.txt".
ORV_API strptr StripDirName(strptr path);
// The parent directory: trailing separators are dropped, then the view up to and including the
// separator before the last component; empty when nothing remains. "/a/b/" gives "/a/".
ORV_API strptr StripDirComponent(strptr path);
// One trailing separator is dropped, then the text after the last separator: "/a/b/" gives "b".
// Empty when no separator stands at position 1 or later ("/b" and "b" give "").
ORV_API cstring GetLastDirComponent(strptr path);
// file alone when dir is empty or file is absolute; else dir, "/" unless dir already ends with
// a separator, and file: ("/x", "y.txt") and ("/x/", "y.txt") both give "/x/y.txt".
ORV_API cstring DirFileJoin(strptr dir, strptr file);
// DirFileJoin(GetFilePath(path), name).
ORV_API cstring ReplaceFileName(strptr path, strptr name);
// The path without its extension, then the extension of ext in the sense of GetFileExt: ".jpg"
// and "x.jpg" both give ".jpg"; "jpg" has none, so the path merely loses its extension.
ORV_API cstring ReplaceExt(strptr path, strptr ext);
// True when the path is not empty and starts with a separator.
ORV_API bool AbsolutePathQ(strptr path);
// The path `to`, relative to the directory of the file `from` (both relative to the same base,
// or both absolute). Components are compared byte by byte (file names are case-sensitive here)
// with the two separators alike; the file name of `from` never counts as a directory. One
// "../" climbs each directory of `from` that `to` does not share; the rest of `to` follows as it
// is. ("/d/x/y/z.dat", "/d/x/w/f.jpg") gives "../w/f.jpg"; ("/d/x/m.simp", "/d/x/m.simp") gives
// "m.simp". When `to` is absolute and its first component differs from that of `from` (or
// `from` is relative), the result is `to` itself.
ORV_API cstring GetRelativePath(strptr from, strptr to);
// The path of a "file://" URL: a leading "file://" (any case; only when the text has at least 8
// characters) is dropped, then a run of leading '/' shrinks to one, so "file:///home/u/t.jpg"
// gives "/home/u/t.jpg". A Windows drive after the slashes keeps none: "file:///D:/x.jpg"
// gives "D:/x.jpg". Other text comes back unchanged.
ORV_API strptr GetPathFromURL(strptr url);
// The absolute, normalised form of the path ("." and ".." resolved as text, "/" separators; see
// win32::_fullpath), of any length; the current directory for a null or empty path. The empty
// string when the current directory cannot be read.
ORV_API cstring GetFullPath(char const* path);
// The full file name of a loaded module (null: the executable), of any length; the empty string
// when the handle lies in no module (win32::GetLastError tells why).
ORV_API cstring GetModuleFileNameA(win32::HINSTANCE module);
// The directory, with its trailing separator, of the host program's executable.
ORV_API cstring GetModulePath();

namespace detail {
// The pattern with every "%1", "%2" and "%3" replaced by args[0], args[1] and args[2] in one
// left-to-right pass: inserted text is never searched again, and a placeholder without an
// argument (number above n) stays in the text.
ORV_API cstring FormatMsgText(cstring const& pattern, strptr const* args, int n);
// The text of one argument, as the cstring operator<< for its type writes it.
template <class A>
cstring MsgArgText(A const& a) {
  cstring t;
  t << a;
  return t;
}
}  // namespace detail

// The pattern with its numbered placeholders "%1", "%2", "%3" filled by the arguments' texts,
// each as operator<< writes it into a cstring: an int in decimal, a string as it is (a
// char const* up to its NUL, a strptr or cstring by its length), a PrintSizeBytes with its
// unit, and so on. All placeholders are replaced in one pass, so text coming from an argument
// (a file name holding "%2") is never mistaken for a placeholder. "%1: %2" with "caption" and
// "text" gives "caption: text"; "%1%1" with 7 gives "77". Throws MemErrorX when out of memory.
template <class A1>
cstring FormatMsg(cstring const& pattern, A1 const& a1) {
  cstring t1 = detail::MsgArgText(a1);
  strptr args[1] = {t1};
  return detail::FormatMsgText(pattern, args, 1);
}
template <class A1, class A2>
cstring FormatMsg(cstring const& pattern, A1 const& a1, A2 const& a2) {
  cstring t1 = detail::MsgArgText(a1);
  cstring t2 = detail::MsgArgText(a2);
  strptr args[2] = {t1, t2};
  return detail::FormatMsgText(pattern, args, 2);
}
template <class A1, class A2, class A3>
cstring FormatMsg(cstring const& pattern, A1 const& a1, A2 const& a2, A3 const& a3) {
  cstring t1 = detail::MsgArgText(a1);
  cstring t2 = detail::MsgArgText(a2);
  cstring t3 = detail::MsgArgText(a3);
  strptr args[3] = {t1, t2, t3};
  return detail::FormatMsgText(pattern, args, 3);
}

// Lends an empty string to the caller: the last string of the calling thread's pool, taken off
// the pool and emptied (its block kept), or a new string when the pool is empty. The pool is
// created on the thread's first use and freed by the thread-local-data clean-up
// (GetTLDRegistry().DeleteThreadObjects()) on that thread. Throws MemErrorX when out of memory.
ORV_API cstring* GetTempString();
// Gives a string from GetTempString back on the same thread: it joins the thread's pool (with
// its text, emptied when lent again) while the pool holds fewer than 5 strings, else it is
// deleted. A null s is ignored. Must not be released twice.
ORV_API void ReleaseTempString(cstring* s);

}  // namespace orv

#endif  // ORV_CORE_PATHUTIL_H
