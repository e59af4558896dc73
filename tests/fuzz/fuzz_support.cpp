#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/frontend.h"
#include "console/keys.h"
#include "console/state.h"
#include "stage/stage.h"
#include "tablestore/tablestore.h"
#include "values/failure.h"
#include "values/number.h"
#include "values/settings.h"

namespace wos::fuzz {

namespace {

class EnterKeys : public console::KeySource {
 public:
  int read_key() override { return console::kEnter; }
};

class FixedDialog : public FailureDialog {
 public:
  explicit FixedDialog(Policy p) : policy_(p) {}
  int choose(const std::vector<std::string>&, const std::vector<std::string>& choices) override {
    if (policy_ == Policy::kDefault) {
      for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == "Default") return static_cast<int>(i);
    }
    return 0;  // Quit
  }

 private:
  Policy policy_;
};

std::unique_ptr<FixedDialog> g_dialog;

}  // namespace

void start(Policy policy) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/wos-fuzz-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr || ::chdir(buf.data()) != 0) {
    std::perror("wos fuzz: scratch folder");
    std::abort();
  }
  console::attach(25, 80, std::make_unique<console::Display>(), std::make_unique<EnterKeys>());
  set_report_sink([](const std::string&) {});
  g_dialog = std::make_unique<FixedDialog>(policy);
  set_failure_dialog(g_dialog.get());
}

void reset_run() {
  settings() = Settings{};
  set_decimals_setting(2);
  reset_neterr();
}

void run_guarded(const std::function<void()>& stages) {
  try {
    stages();
  } catch (const ProgramEnd&) {
  }
  // The program's end: tables closed with their headers, redirection files closed. A
  // failure while closing ends the program as well; go on closing what is left.
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      stage_reset();
      SET(kSetPrinter, false);
      SET(kSetPrinterFile, Value{Text()});
      break;
    } catch (const ProgramEnd&) {
    }
  }
}

void write_file(const char* name, std::string_view bytes) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

void clear_folder() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(".", ec))
    std::filesystem::remove(entry.path(), ec);
}

}  // namespace wos::fuzz
