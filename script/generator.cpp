#include "script/generator.h"

#include <algorithm>

#include "core/rx_window.h"
#include "core/script_wait.h"
#include "core/setup_record.h"

namespace {

constexpr size_t kTypedLimit = 254;
constexpr size_t kDialNameLimit = 20;

constexpr const char* kRexxOpening[] = {
    "Signal ON SYNTAX NAME SYNTAX_ERROR",
    "",
    "Parse arg port portname screen_handle dde_output dde_input semaphore",
    "Parse source . . fn .",
    "",
    "/* This function registers the init_32dll function with REXX. The */",
    "/* init_32dll function will register the rest of the functions in */",
    "/* the rxtvx32.dll. */",
    "",
    "Call RxFuncAdd \"init_32dll\",\"RxTvx32\",\"init_32dll\"",
    "",
    "/* Required before any other rxtvx32.dll functions are called. */",
    "",
    "Call init_32dll",
    "",
    "/* This will only work with OS/2 2.0 or later. Change the init_32dll to */",
    "/* init_dll, and RcTvx32 to RxTalvex if you are using a version of OS/2 */",
    "/* prior to 2.0. */",
    "cr   = '0d'x",
    "crlf = '0a0d'x",
    "Call read_timeout \"600000\",port",
    "",
};

constexpr const char* kRexxClosing[] = {
    "Exit 0",
    "",
    "/* Standard handler for SIGNAL on ERROR, will help in the debuging */",
    "syntax_error:",
    "fp = filespec(\"path\",fn)",
    "fd = filespec(\"drive\",fn)",
    "errormsg = 'REXX error' rc 'in line' sigl':' errortext(rc)",
    "errorfile = fd||fp||\"SCRIPT.ERR\"",
    "rc = lineout(errorfile,date() time() fn '-' errormsg)",
    "rc = lineout(errorfile,date() time() fn '-' sourceline(sigl))",
    "Exit",
};

// The token at the start of `rest`, or null; `length` gets its size.
const char* Token(std::string_view rest, bool received, size_t& length) {
  if (received) {
    if (rest.starts_with("\n\r")) return length = 2, "crlf";
    if (rest.starts_with("\r\n")) return length = 2, "'0d0a'x";
    if (rest.starts_with("\n")) return length = 1, "'0a'x";
    return nullptr;
  }
  if (rest.starts_with("\r")) return length = 1, "cr";
  if (rest.starts_with("\n")) return length = 1, "'0a'x";
  return nullptr;
}

}  // namespace

std::string RexxQuoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';  // doubled: the string goes on
    out += c;
  }
  return out + "\"";
}

std::string InternalWaitText(std::string_view text) {
  // The script line's text runs to the next '"': what follows the last one
  // in the received text is still a prompt to wait for.
  size_t quote = text.find_last_of('"');
  return quote == std::string_view::npos ? std::string(text) : std::string(text.substr(quote + 1));
}

std::string RexxForm(std::string_view text, bool received) {
  std::string out;
  bool last_was_token = false;
  std::string run;
  auto add_item = [&](const std::string& item, bool token) {
    if (!out.empty()) out += "||";
    if (token && last_was_token) out += "\"\"||";
    out += item;
    last_was_token = token;
  };
  auto flush_run = [&] {
    if (!run.empty()) add_item(RexxQuoted(run), false);
    run.clear();
  };
  size_t i = 0;
  while (i < text.size()) {
    size_t length = 0;
    if (const char* token = Token(text.substr(i), received, length)) {
      flush_run();
      add_item(token, true);
      i += length;
    } else {
      run.push_back(text[i++]);
    }
  }
  flush_run();
  return out;
}

std::string InternalForm(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') out += "\\n";
    else if (c == '\n') out += "\\r";
    else out.push_back(c);
  }
  return out;
}

ScriptGenerator& script_generator() {
  static ScriptGenerator generator;
  return generator;
}

ScriptGenerator::~ScriptGenerator() {
  if (file_) std::fclose(file_);
}

bool ScriptGenerator::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

void ScriptGenerator::Line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fwrite("\r\n", 1, 2, file_);
}

bool ScriptGenerator::Open(const std::string& path, GeneratorKind kind, std::string_view description,
                           uint16_t waitfor_length) {
  std::lock_guard lock(mutex_);
  if (active_) return false;
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  if (!f) return false;
  file_ = f;
  kind_ = kind;
  waitfor_length_ = waitfor_length;
  wait_.clear();
  typed_.clear();
  typed_pieces_ = 0;
  dial_name_.clear();
  wait_armed = 0;
  {
    std::lock_guard rx(rx_window_mutex());
    rx_chunks = 0;
  }
  active_ = true;
  Line("/* " + std::string(description) + " */");
  if (kind_ == GeneratorKind::Rexx) {
    Line("");
    for (const char* line : kRexxOpening) Line(line);
  }
  std::fflush(file_);
  return true;
}

// The last n received bytes (zero bytes skipped) become the wait text.
// rx_window_mutex held.
void ScriptGenerator::TakeWait(int n) {
  wait_.clear();
  if (n <= kRxWindowSize - 1) {
    for (int i = kRxWindowSize - 1 - n; i < kRxWindowSize - 1; ++i)
      if (rx_window[i] != 0) wait_.push_back(static_cast<char>(rx_window[i]));
  }
  rx_chunks = 0;
}

void ScriptGenerator::Record(std::string_view piece) {
  std::lock_guard lock(mutex_);
  if (!active_) return;
  {
    std::lock_guard rx(rx_window_mutex());
    if (typed_pieces_ == 0) {
      TakeWait(std::min<int>(rx_chunks, waitfor_length_));
    } else {
      bool remote_answered = rx_chunks > typed_pieces_ || (setup.echo && rx_chunks != 0);
      if (remote_answered && !typed_.empty()) {
        WritePair();
        typed_.clear();
        typed_pieces_ = 0;
        TakeWait(waitfor_length_);
      }
    }
  }
  ++typed_pieces_;
  typed_.append(piece);
  if (typed_.size() > kTypedLimit) typed_.erase(0, typed_.size() - kTypedLimit);
}

void ScriptGenerator::DialConnected(std::string_view entry_name) {
  std::lock_guard lock(mutex_);
  if (!active_) return;
  dial_name_ = std::string(entry_name.substr(0, kDialNameLimit));
}

void ScriptGenerator::WritePair() {
  bool rexx = kind_ == GeneratorKind::Rexx;
  if (!wait_.empty() && (rexx || !InternalWaitText(wait_).empty()))
    Line(rexx ? "Call wait_fore " + RexxForm(wait_, true) + ",\"raw\",port,screen_handle"
              : "wait_for(\"" + InternalForm(InternalWaitText(wait_)) + "\");");
  if (!typed_.empty())
    Line(rexx ? "Call put_s " + RexxForm(typed_, false) + ",port" : "puts(\"" + InternalForm(typed_) + "\");");
  if (!dial_name_.empty()) {
    Line(rexx ? "Call dial " + RexxQuoted(dial_name_) + ",dde_output,dde_input" : "dial(\"" + dial_name_ + "\");");
    dial_name_.clear();
  }
  std::fflush(file_);
}

void ScriptGenerator::Finish() {
  std::lock_guard lock(mutex_);
  if (!active_) return;
  active_ = false;
  WritePair();
  if (kind_ == GeneratorKind::Rexx)
    for (const char* line : kRexxClosing) Line(line);
  std::fclose(file_);
  file_ = nullptr;
  wait_.clear();
  typed_.clear();
}
