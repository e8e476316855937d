// Reading simp text in tests: the reader's messages and the warnings it left, beside the meshes.
#ifndef ORV_TESTS_SUPPORT_SIMP_SUPPORT_H
#define ORV_TESTS_SUPPORT_SIMP_SUPPORT_H

#include <orv/core/warnings.h>
#include <orv/meshproc/simpread.h>

#include <sstream>
#include <string>
#include <vector>

namespace orv::test {

// Collects the reader's messages.
struct SimpMessages : SimpReaderCB {
  std::vector<std::string> texts;
  void Message(char const* text) override { texts.push_back(text); }
};

struct SimpResult {
  bool ok = false;
  DelPtrAry<DuTrans> meshes;
  SimpMessages messages;
  std::string warnings;  // what the read added to the warning log
  DuTrans& mesh() { return *meshes[0]; }
};

// SimpConvert of the text, starting from an empty warning log.
inline void ReadSimpText(std::string const& text, SimpResult& r) {
  DetachWarningLog();
  std::istringstream in(text);
  r.ok = SimpConvert(in, r.meshes, &r.messages);
  r.warnings = DetachWarningLog().GetChars();
}

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_SIMP_SUPPORT_H
