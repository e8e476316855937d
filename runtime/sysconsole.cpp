// The system console over the platform's console calls, and key names.
#include <orv/runtime/sysconsole.h>

#include <orv/core/errorx.h>
#include <orv/platform/win32_console.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace orv {
namespace {

// Writes every log entry to the console. It is registered only while the console is open, so
// it never opens the console itself (that would change the client list under the log's lock).
class ConsoleLogClient : public ErrLogClient {
 public:
  void Log(char const* text, int length) override {
    if (text == nullptr || length <= 0) return;
    win32::DWORD written = 0;
    win32::WriteConsoleA(win32::GetStdHandle(win32::STD_ERROR_HANDLE), text,
                         static_cast<win32::DWORD>(length), &written, nullptr);
  }
};

// The lock serializes opening and closing, which register and remove the log client (and so
// take the log's lock). The handle is also read without it: a log client may ask IsOn, or write,
// while another thread opens the console and waits for the log's lock.
struct ConsoleState {
  std::mutex lock;
  std::atomic<win32::HANDLE> handle{nullptr};  // the console's standard error handle while open
  ConsoleLogClient client;
};

// Never destroyed: the client may still be registered with the log when the process ends.
ConsoleState& State() {
  static ConsoleState* state = new ConsoleState;
  return *state;
}

struct KeyName {
  int code;
  char const* name;
};

constexpr KeyName kKeyNames[] = {
    {0x03, "Cancel"},  {0x08, "Backspace"}, {0x09, "Tab"},    {0x0C, "Clear"}, {0x0D, "Enter"},
    {0x10, "Shift"},   {0x11, "Ctrl"},      {0x12, "Alt"},    {0x13, "Pause"}, {0x18, "Final"},
    {0x1B, "Esc"},     {0x1C, "Convert"},   {0x1E, "Accept"}, {0x20, "Space"}, {0x21, "Pg Up"},
    {0x22, "Pg Down"}, {0x23, "End"},       {0x24, "Home"},   {0x25, "Left"},  {0x26, "Up"},
    {0x27, "Right"},   {0x28, "Down"},      {0x2D, "Ins"},    {0x2E, "Del"},   {0x2F, "Help"},
    {0x60, "0"},       {0x61, "1"},         {0x62, "2"},      {0x63, "3"},     {0x64, "4"},
    {0x65, "5"},       {0x66, "6"},         {0x67, "7"},      {0x68, "8"},     {0x69, "9"},
    {0x6A, "*"},       {0x6B, "+"},         {0x6D, "-"},      {0x6E, "."},     {0x6F, "/"},
    {0x70, "F1"},      {0x71, "F2"},        {0x72, "F3"},     {0x73, "F4"},    {0x74, "F5"},
    {0x75, "F6"},      {0x76, "F7"},        {0x77, "F8"},     {0x78, "F9"},    {0x79, "F10"},
    {0x7A, "F11"},     {0x7B, "F12"},       {0x7C, "F13"},    {0x7D, "F14"},   {0x7E, "F15"},
    {0x7F, "F16"},     {0x80, "F17"},       {0x81, "F18"},    {0x82, "F19"},   {0x83, "F20"},
    {0x84, "F21"},     {0x85, "F22"},       {0x86, "F23"},    {0x87, "F24"},   {0x90, "NumLock"},
};

}  // namespace

SysConsole::SysConsole(bool open) {
  if (open) On();
}

SysConsole::~SysConsole() { Off(); }

void SysConsole::On() {
  ConsoleState& s = State();
  if (s.handle.load(std::memory_order_acquire) != nullptr) return;
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.handle.load(std::memory_order_relaxed) != nullptr) return;
  if (!win32::AllocConsole()) return;
  win32::HANDLE const handle = win32::GetStdHandle(win32::STD_ERROR_HANDLE);
  win32::SetConsoleScreenBufferSize(handle, win32::COORD{80, 1000});
  win32::SMALL_RECT const window{0, 0, 79, 40};
  win32::SetConsoleWindowInfo(handle, 1, &window);
  s.handle.store(handle, std::memory_order_release);
  AddErrLogClient(&s.client);
  win32::SetConsoleMode(
      win32::GetStdHandle(win32::STD_INPUT_HANDLE),
      win32::ENABLE_PROCESSED_INPUT | win32::ENABLE_LINE_INPUT | win32::ENABLE_ECHO_INPUT);
}

void SysConsole::Off() {
  ConsoleState& s = State();
  if (s.handle.load(std::memory_order_acquire) == nullptr) return;
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.handle.load(std::memory_order_relaxed) == nullptr) return;
  s.handle.store(nullptr, std::memory_order_release);
  RemoveErrLogClient(&s.client);
  win32::FreeConsole();
}

bool SysConsole::IsOn() { return State().handle.load(std::memory_order_acquire) != nullptr; }

void SysConsole::Write(char const* text, int length) {
  On();
  if (text == nullptr || length <= 0) return;
  win32::DWORD written = 0;
  win32::WriteConsoleA(win32::GetStdHandle(win32::STD_ERROR_HANDLE), text,
                       static_cast<win32::DWORD>(length), &written, nullptr);
}

cstring SysConsole::Read() {
  On();
  char buf[1024];
  win32::DWORD n = 0;
  if (!win32::ReadConsoleA(win32::GetStdHandle(win32::STD_INPUT_HANDLE), buf, sizeof buf, &n,
                           nullptr)) {
    return cstring();
  }
  return cstring(buf, static_cast<int>(n));
}

cstring VirtKeyToString(int code) {
  for (KeyName const& k : kKeyNames) {
    if (k.code == code) return cstring(k.name);
  }
  int const low = code & 0xFF;
  // A control character, a NUL or a byte beyond ASCII is no name: such keys read "0xNN".
  if (low <= 0x20 || low >= 0x7F) {
    static char const kHex[] = "0123456789ABCDEF";
    char const hex[4] = {'0', 'x', kHex[low >> 4], kHex[low & 15]};
    return cstring(hex, 4);
  }
  char const c = static_cast<char>(low);
  return cstring(&c, 1);
}

void AppendMod(cstring& out, int flags, int key) {
  if (flags & 8) out << "Ctrl+";
  if (flags & 16) out << "Alt+";
  if (flags & 4) out << "Shift+";
  if (flags & 1) {
    out << VirtKeyToString(key);
    return;
  }
  auto one = reinterpret_cast<char*>(static_cast<uintptr_t>(static_cast<unsigned char>(key)));
  out << static_cast<char>(reinterpret_cast<uintptr_t>(win32::CharUpperA(one)) & 0xFF);
}

}  // namespace orv
