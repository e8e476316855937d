#include <orv/core/safesave.h>

#include <orv/core/errorx.h>
#include <orv/core/fileutil.h>
#include <orv/core/pathutil.h>
#include <orv/core/warnings.h>
#include <orv/platform/win32_file.h>

namespace orv {

namespace {

using win32::DWORD;

const char kFailedWithOriginal[] =
    "Error: %3.\r\nYour work has been successfully saved to file %1.\r\nThe original file contents "
    "is in %2, and is not changed.\r\n";
const char kFailedNoOriginal[] =
    "Error: %2.\r\nYour work has been successfully saved to file %1.\r\n";

// An error's text as the middle of a sentence: without the trailing line end (the CheckWritable
// texts end in one) or full stop (the pattern has its own), and without the error prefix, which
// the warning adds itself.
cstring Reason(cstring const& message) {
  strptr m(message);
  cstring prefix = GetErrorPrefix();
  if (prefix.GetLength() > 0 && m.length >= prefix.GetLength() &&
      strptr(m.chars, prefix.GetLength()) == strptr(prefix)) {
    m = strptr(m.chars + prefix.GetLength(), m.length - prefix.GetLength());
  }
  while (m.length > 0 && (m.chars[m.length - 1] == '\r' || m.chars[m.length - 1] == '\n')) {
    --m.length;
  }
  if (m.length > 0 && m.chars[m.length - 1] == '.') --m.length;
  return cstring(m);
}

// Puts the written file's data on the disk before a rename makes it the target.
void FlushToDisk(cstring const& path) {
  win32::HANDLE h = win32::CreateFileA(
      path, win32::GENERIC_WRITE,
      win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE | win32::FILE_SHARE_DELETE, nullptr,
      win32::OPEN_EXISTING, win32::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == win32::INVALID_HANDLE_VALUE) return;
  win32::FlushFileBuffers(h);
  win32::CloseHandle(h);
}

}  // namespace

bool CheckWritable(char const* path) {
  DWORD a = win32::GetFileAttributesA(path ? path : "");
  if (a == win32::INVALID_FILE_ATTRIBUTES) return false;
  if (a & win32::FILE_ATTRIBUTE_DIRECTORY) throw ErrorX(FormatMsg("%1 is a directory.\r\n", path));
  if (a & win32::FILE_ATTRIBUTE_READONLY) throw ErrorX(FormatMsg("%1 is ReadOnly.\r\n", path));
  return true;
}

TempSaveFile::TempSaveFile(cstring const& t) : target(t) {}

TempSaveFile::~TempSaveFile() {
  try {
    if (!temp.IsEmpty() && FileExistsQ(temp) && !win32::DeleteFileA(temp)) {
      AddWarning(FormatMsg("Cannot delete temporary file %1; Error: %2", temp, errstr()), true);
    }
  } catch (...) {
    // A destructor reports what it can and never throws.
  }
}

cstring TempSaveFile::SaveToName() {
  if (!temp.IsEmpty()) return temp;
  bool existed = CheckWritable(target);
  // The target's handle is the template of the new file: it passes on the permission bits.
  win32::HANDLE tmpl = win32::INVALID_HANDLE_VALUE;
  if (existed) {
    tmpl = win32::CreateFileA(
        target, win32::GENERIC_READ,
        win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE | win32::FILE_SHARE_DELETE, nullptr,
        win32::OPEN_EXISTING, win32::FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  cstring name;
  bool created = false;
  for (int round = 0; round < 100 && !created; ++round) {
    name = RandomFileName(target);
    if (name.IsEmpty()) break;
    win32::HANDLE h = win32::CreateFileA(name, win32::GENERIC_WRITE, win32::FILE_SHARE_READ,
                                         nullptr, win32::CREATE_NEW, win32::FILE_ATTRIBUTE_NORMAL,
                                         tmpl == win32::INVALID_HANDLE_VALUE ? nullptr : tmpl);
    if (h != win32::INVALID_HANDLE_VALUE) {
      win32::CloseHandle(h);
      created = true;
    } else if (win32::GetLastError() != win32::ERROR_FILE_EXISTS) {
      break;  // taken names are drawn again; any other failure ends the search
    }
  }
  if (!created) {
    cstring err = errstr();
    if (tmpl != win32::INVALID_HANDLE_VALUE) win32::CloseHandle(tmpl);
    if (name.IsEmpty()) name = target;
    throw ErrorX(FormatMsg("Cannot create temporary file %1; Error: %2", name, err));
  }
  if (tmpl != win32::INVALID_HANDLE_VALUE) win32::CloseHandle(tmpl);
  temp = name;
  m_targetExisted = existed;
  return temp;
}

bool TempSaveFile::Finish() {
  if (temp.IsEmpty()) return false;  // SaveToName was not called (or Finish already ran)
  if (temp == target) {
    temp = cstring();
    return true;
  }
  cstring written = temp;
  try {
    if (CheckWritable(target)) {
      cstring backup = RandomFileName(target);
      if (backup.IsEmpty()) {
        throw ErrorX(FormatMsg("Cannot create temporary file %1; Error: %2", target, errstr()));
      }
      if (CheckWritable(backup) && !win32::DeleteFileA(backup)) {
        AddWarning(FormatMsg("Can't delete temporary file %1; Error: %2", backup, errstr()), true);
      }
      // One rename replaces the target: its name always holds a whole file, the old one or the
      // new one, and the old one stays reachable as backup.
      if (!win32::ReplaceFileA(target, written, backup, win32::REPLACEFILE_WRITE_THROUGH, nullptr,
                               nullptr)) {
        cstring err = Reason(errstr());
        AddWarning(FormatMsg(kFailedWithOriginal, written, target, err), true);
        temp = cstring();
        return false;
      }
      temp = backup;
      return true;
    }
    if (m_targetExisted && LogEnabledQ()) {
      cstring& line = lock_log();
      line << "Something happened to original file " << target
           << ". Just a second ago it was here...\r\n";
      unlock_log(line);
    }
    FlushToDisk(written);
    // Never replaces: a file that appeared at the target meanwhile is somebody's and stays.
    if (!win32::MoveFileExA(written, target,
                            win32::MOVEFILE_COPY_ALLOWED | win32::MOVEFILE_WRITE_THROUGH)) {
      cstring err = Reason(errstr());
      AddWarning(FormatMsg(kFailedNoOriginal, written, err), true);
      temp = cstring();
      return false;
    }
    temp = cstring();
    return true;
  } catch (ErrorX const& e) {
    try {
      AddWarning(FormatMsg(kFailedWithOriginal, written, target, Reason(e.message)), true);
    } catch (...) {
      // Out of memory while warning: the result still tells the caller.
    }
    temp = cstring();
    return false;
  }
}

}  // namespace orv
