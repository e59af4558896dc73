// The country collaboration analysis on synthetic cs tables, against the time it takes to
// read and write the bytes of the tables and files it produces.
//
//   analysis_bench [papers countries]...   (default: 100000 200 20000 1022)
//
// Each case runs in a fresh folder under the temporary directory: a cs table of `papers`
// papers with 1 to 4 addresses each over `countries` countries (every country used, the
// rest drawn with a skew towards the first ones) is made through the table store, then the
// analysis runs as MAIN runs it. The baseline reads every produced file into memory and
// writes it to a fresh file, in the same run.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "console/console.h"
#include "console/frontend.h"
#include "console/keys.h"
#include "console/state.h"
#include "support/tables.h"
#include "tablestore/tablestore.h"
#include "values/failure.h"
#include "values/number.h"
#include "values/settings.h"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Processor time (user + system) of the process so far.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto s = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return s(u.ru_utime) + s(u.ru_stime);
}

class EnterKeys : public wos::console::KeySource {
 public:
  int read_key() override { return wos::console::kEnter; }
};

void make_cs(int papers, int countries) {
  using namespace wos;
  DBSELECTAREA(1);
  test::create_table("cs", test::kCsLayout);
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int next_unused = 0;
  const int nr = FIELDPOS("NR"), csnr = FIELDPOS("CSNR"), cs = FIELDPOS("CS"), country = FIELDPOS("COUNTRY");
  char name[32];
  for (int p = 1; p <= papers; ++p) {
    const int addresses = 1 + static_cast<int>(rng() % 4);
    for (int a = 1; a <= addresses; ++a) {
      int c = next_unused < countries ? next_unused++ : static_cast<int>(countries * u(rng) * u(rng));
      if (c >= countries) c = countries - 1;
      std::snprintf(name, sizeof name, "K%04d LAND", c);
      DBAPPEND();
      FIELD_SET(nr, "n" + std::to_string(p));
      FIELD_SET(csnr, Number::integer(a));
      FIELD_SET(cs, std::string("Univ Somewhere, Dept Something, Some City, ") + name);
      FIELD_SET(country, name);
    }
  }
  DBCLOSEALL();
}

// Reads every produced file whole and writes it to a fresh file; returns the seconds.
double read_write_baseline(const std::vector<std::string>& files, std::uintmax_t& bytes) {
  bytes = 0;
  const auto start = Clock::now();
  std::vector<char> buffer;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    buffer.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::ofstream out(f + ".copy", std::ios::binary | std::ios::trunc);
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    out.close();
    bytes += buffer.size();
  }
  const double t = seconds_since(start);
  for (const auto& f : files) std::filesystem::remove(f + ".copy");
  return t;
}

void run_case(int papers, int countries) {
  using namespace wos;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("wos-analysis-bench-" + std::to_string(papers) + "-" + std::to_string(countries));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  settings() = Settings{};
  set_decimals_setting(2);
  console::attach(25, 80, std::make_unique<console::Display>(), std::make_unique<EnterKeys>());
  make_cs(papers, countries);

  const auto t0 = Clock::now();
  const double c0 = cpu_seconds();
  country_vocabulary();
  const double t_vocabulary = seconds_since(t0);
  const auto columns = LASTREC();
  const auto t1 = Clock::now();
  occurrence_matrix();
  DBCLOSEALL();
  const double t_matrix = seconds_since(t1);
  const auto t2 = Clock::now();
  COS_ISI();
  SET(kSetPrinterFile, Value{Text()});
  const double t_cosine = seconds_since(t2);
  const double t_analysis = seconds_since(t0);
  const double c_analysis = cpu_seconds() - c0;

  const std::vector<std::string> produced = {
      "cs.dbf",     "cs1.dbf",   "country.ntx", "ucountry.ntx", "words.txt",   "words.dbf",
      "words.ntx",  "temp.dbf",  "matrix.dbf",  "nr.ntx",       "matrix2.dbf", "coocc.dbf",
      "cosine.dbf", "coocc.dat", "cosine.dat",  "labels.sps",   "matrix.txt"};
  std::uintmax_t bytes = 0;
  const double c1 = cpu_seconds();
  const double t_baseline = read_write_baseline(produced, bytes);
  const double c_baseline = cpu_seconds() - c1;

  std::printf("%d papers, %d countries (%u columns), %.1f MB produced\n", papers, countries,
              static_cast<unsigned>(columns), static_cast<double>(bytes) / 1e6);
  std::printf("  vocabulary %.3f s, occurrence matrix %.3f s, COS_ISI %.3f s\n", t_vocabulary, t_matrix,
              t_cosine);
  std::printf("  analysis %.3f s, read+write baseline %.3f s, ratio %.2f (target <= 3)\n", t_analysis,
              t_baseline, t_analysis / t_baseline);
  std::printf("  processor time: analysis %.3f s, baseline %.3f s, ratio %.2f\n", c_analysis, c_baseline,
              c_analysis / c_baseline);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<int, int>> cases;
  for (int i = 1; i + 1 < argc; i += 2) cases.emplace_back(std::atoi(argv[i]), std::atoi(argv[i + 1]));
  if (cases.empty()) cases = {{100000, 200}, {20000, 1022}};
  try {
    for (const auto& [papers, countries] : cases) run_case(papers, countries);
  } catch (const wos::ProgramEnd& end) {
    std::fprintf(stderr, "the analysis ended with status %d\n", end.status);
    return end.status;
  }
  return 0;
}
