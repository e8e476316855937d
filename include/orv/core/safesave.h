// Safe save: replace a file so that its name never holds a half-written file.
//
// The writer asks for the name to write to, writes the complete new contents there, closes the
// file and calls Finish, which puts the new file in the target's place in one atomic rename; the
// old contents stay reachable under a backup name until the object is destroyed. When anything
// fails, the target keeps its old contents, the new contents stay in the temporary file, and a
// warning (orv::GetWarningLog) says where each is. When the writer never calls Finish (writing
// threw, say), destroying the object deletes what was written.
//
//   orv::TempSaveFile save("scene.simp");
//   {
//     orv::WinFile f;
//     f.OpenWriteX(save.SaveToName());   // "TMP31337.simp" beside scene.simp
//     f.WriteX(bytes, n);
//   }                                     // closed before Finish
//   if (!save.Finish()) ShowWarnings(orv::DetachWarningLog());
#ifndef ORV_CORE_SAFESAVE_H
#define ORV_CORE_SAFESAVE_H

#include <orv/config.h>
#include <orv/core/cstring.h>

namespace orv {

// False when path does not exist; true for an existing file that may be replaced. Throws ErrorX
// "%1 is a directory.\r\n" for a directory and "%1 is ReadOnly.\r\n" for a read-only file (%1 =
// path).
ORV_API bool CheckWritable(char const* path);

class ORV_API TempSaveFile {
 public:
  // target: the file to replace or create. Nothing happens on disk yet.
  explicit TempSaveFile(cstring const& target);
  // When temp names a file (Finish was not called, or the backup after a successful Finish), it
  // is deleted; when that fails, the warning "Cannot delete temporary file %1; Error: %2" is
  // added. Never throws.
  ~TempSaveFile();
  TempSaveFile(const TempSaveFile&) = delete;
  TempSaveFile& operator=(const TempSaveFile&) = delete;

  // The name to write the new contents to: a new, empty file beside the target, named
  // "TMP" + a number below 100000 + the target's extension, created exclusively (a name that
  // exists, a symbolic link included, is never used) with the target's permission bits, so a
  // private file stays private while it is written. Also for a target that does not exist yet,
  // so no half-written file ever carries the target's name. Repeated calls return the same
  // name. Throws the ErrorX of CheckWritable(target) (a directory or a read-only target cannot
  // be saved), and ErrorX "Cannot create temporary file %1; Error: %2" when no file can be
  // created beside the target.
  cstring SaveToName();

  // Puts the written file (closed by now) in the target's place; true on success. An existing
  // target is replaced in one atomic rename after the new contents are on the disk; its old
  // contents stay under a backup name ("TMP" + number + extension) that temp then names and the
  // destructor deletes. A target that does not exist is created by a rename that never replaces
  // a file that appeared meanwhile. On failure the target keeps its old contents, the new ones
  // stay in the temporary file, temp is emptied (so the destructor keeps that file), the result
  // is false and the warning
  // "Error: %3.\r\nYour work has been successfully saved to file %1.\r\nThe original file contents
  // is in %2, and is not changed.\r\n" is added (%1 the temporary file, %2 the target, %3 the
  // reason), or, when there was no original file, "Error: %2.\r\nYour work has been successfully
  // saved to file %1.\r\n". A target that vanished since SaveToName logs "Something happened to
  // original file %1. Just a second ago it was here...\r\n". Throws nothing. Call it once, after
  // SaveToName.
  [[nodiscard]] bool Finish();

  cstring target;
  // Empty until SaveToName; then the file being written; after a successful Finish the backup
  // of the old contents; empty after a failed one.
  cstring temp;

 private:
  bool m_targetExisted = false;
};

}  // namespace orv

#endif  // ORV_CORE_SAFESAVE_H
