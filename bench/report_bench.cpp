// The report command on synthetic runs, against the time it takes to read the run's two
// big tables once through the table store.
//
//   report_bench [repetitions [keep]]   (default 5; "keep" leaves the folders for a profiler;
//                                        WOS_BENCH_ONLY_LARGE=1 runs case 1 alone)
//
// Case 1: 100,000 publications with 1 to 4 addresses over 200 countries named as ISO names
// them, one of them under two names (Turkey, Turkiye: the report merges their columns).
// The baseline walks matrix reading every count, cs1 reading every paper key, and core
// reading the paper key, year, times cited and reprint address of every record: the
// fields the report reads. The report must take at most twice as long.
// The periods (chosen: 1990-1999, 2000-2009, 2010-2019, 2020-2024) must add at most 30%
// to the report's time, against a report whose one period holds no publication.
// Case 2: 1,022 countries, every pair linked (one publication names them all, 2,000 more
// name 2 to 40 each). Clusters, the network picture and the world map must take at most
// 2 s.
//
// Each case runs in a fresh folder under the temporary directory: cs and core are made
// through the table store (core with its full layout), then the analysis runs as MAIN
// runs it, then the measurements alternate; medians are printed. The folder is removed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "console/console.h"
#include "console/frontend.h"
#include "console/keys.h"
#include "console/state.h"
#include "countries/countries.h"
#include "report/internal.h"
#include "report/report.h"
#include "support/tables.h"
#include "tablestore/tablestore.h"
#include "values/failure.h"
#include "values/number.h"
#include "values/settings.h"

namespace {

bool g_keep = false;

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class EnterKeys : public wos::console::KeySource {
 public:
  int read_key() override { return wos::console::kEnter; }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The name of country c in publication p: "K0042 LAND", or with `iso_names` the name of
// the c-th country of the country table, country 1 being Turkey and Turkiye in turns.
std::string country_name(int c, int p, bool iso_names) {
  if (iso_names) {
    if (c == 1) return p % 2 == 0 ? "Turkey" : "Turkiye";
    return std::string(wos::countries::all()[static_cast<std::size_t>(c)].name);
  }
  char name[32];
  std::snprintf(name, sizeof name, "K%04d LAND", c);
  return name;
}

// cs: the addresses of each publication, `countries_of(p)` giving the country numbers.
void make_cs(int papers, const std::function<std::vector<int>(int)>& countries_of, bool iso_names) {
  using namespace wos;
  DBSELECTAREA(1);
  test::create_table("cs", test::kCsLayout);
  const int nr = FIELDPOS("NR"), csnr = FIELDPOS("CSNR"), cs = FIELDPOS("CS"), country = FIELDPOS("COUNTRY");
  for (int p = 1; p <= papers; ++p) {
    int a = 0;
    for (const int c : countries_of(p)) {
      const std::string name = country_name(c, p, iso_names);
      DBAPPEND();
      FIELD_SET(nr, "n" + std::to_string(p));
      FIELD_SET(csnr, Number::integer(++a));
      FIELD_SET(cs, std::string("Univ Somewhere, Dept Something, Some City, ") + name);
      FIELD_SET(country, name);
    }
  }
  DBCLOSEALL();
}

std::string reprint_line(int country, int p, bool iso_names) {
  return "Author, A (corresponding author), Univ Somewhere, Dept Something, Some City, " +
         country_name(country, p, iso_names) + ".";
}

// core with the layout the import gives it: the paper key, the year, a title, the times
// cited and a reprint address in the publication's first country; and data with each
// publication's first line and reprint address.
void make_core(int papers, const std::function<int(int)>& first_country, bool iso_names) {
  using namespace wos;
  DBSELECTAREA(1);
  test::create_table("core", test::kCoreLayout);
  const int nr = FIELDPOS("NR"), py = FIELDPOS("PY"), ti = FIELDPOS("TI"), tc = FIELDPOS("TC"),
            rp = FIELDPOS("RP");
  for (int p = 1; p <= papers; ++p) {
    DBAPPEND();
    FIELD_SET(nr, "n" + std::to_string(p));
    FIELD_SET(py, std::to_string(1990 + p % 35));
    FIELD_SET(ti, "A title of some length for publication " + std::to_string(p));
    FIELD_SET(tc, Number::integer(p % 97));
    FIELD_SET(rp, reprint_line(first_country(p), p, iso_names));
  }
  DBCLOSEALL();
  // data: the download's lines as the import loads them; the report reads each
  // publication's whole reprint address there.
  DBSELECTAREA(1);
  test::create_table("data", test::kDataLayout);
  const int data = FIELDPOS("DATA"), fieldn = FIELDPOS("FIELDN");
  for (int p = 1; p <= papers; ++p) {
    DBAPPEND();
    FIELD_SET(fieldn, "PT ");
    FIELD_SET(data, "J");
    DBAPPEND();
    FIELD_SET(fieldn, "RP ");
    FIELD_SET(data, reprint_line(first_country(p), p, iso_names));
  }
  DBCLOSEALL();
}

void run_analysis() {
  using namespace wos;
  country_vocabulary();
  occurrence_matrix();
  DBCLOSEALL();
  COS_ISI();
  SET(kSetPrinterFile, Value{Text()});
  DBCLOSEALL();
}

// Walks matrix reading every count, cs1 reading every key, and core reading the key, year,
// times cited and reprint address of every record.
double read_baseline() {
  using namespace wos;
  const auto t = Clock::now();
  double sum = 0;
  DBSELECTAREA(1);
  DBUSEAREA("matrix");
  const int n = FCOUNT();
  for (DBGOTOP(); !DBEOF(); DBSKIP(1))
    for (int j = 1; j <= n; ++j) sum += FIELD_NUM(j).value();
  std::size_t bytes = 0;
  DBUSEAREA("cs1");
  const int key = FIELDPOS("NR");
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) bytes += FIELD_TEXT(key).size();
  DBUSEAREA("core");
  const int nr = FIELDPOS("NR"), py = FIELDPOS("PY"), tc = FIELDPOS("TC"), rp = FIELDPOS("RP");
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    bytes += FIELD_TEXT(nr).size() + FIELD_TEXT(py).size() + FIELD_TEXT(rp).size();
    sum += FIELD_NUM(tc).value();
  }
  DBCLOSEALL();
  const double s = seconds_since(t);
  if (sum < 0 || bytes == 0) std::printf("(unexpected tables)\n");
  return s;
}

// The processor time of the last report_once() (on a busy machine steadier than the
// time on the clock).
double g_cpu = 0;

double report_once(const std::vector<std::string>& args = {}) {
  // Warnings (a period without publications) are not the benchmark's output.
  std::ostringstream quiet;
  std::streambuf* const err = std::cerr.rdbuf(quiet.rdbuf());
  const std::clock_t cpu = std::clock();
  const auto t = Clock::now();
  const int status = wos::report::run(args);
  const double s = seconds_since(t);
  g_cpu = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
  std::cerr.rdbuf(err);
  if (status != 0) std::printf("(the report failed with status %d)\n", status);
  return s;
}

// Reading and computing, then clustering, drawing the network and the world map, through
// the report's own steps.
void report_phases(double& read, double& network) {
  wos::set_decimals_setting(6);
  auto t = Clock::now();
  const wos::report::Study study = wos::report::read_run({}, [](const std::string&) {});
  read = seconds_since(t);
  t = Clock::now();
  const wos::report::Clusters clusters = wos::report::find_clusters(study.whole);
  const wos::report::Pictures pictures = wos::report::draw_pictures(study.whole, clusters, {});
  network = seconds_since(t);
  if (pictures.network.empty() || pictures.world.empty()) std::printf("(no picture)\n");
  wos::DBCLOSEALL();
}

std::filesystem::path enter_case(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("wos-report-bench-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  wos::settings() = wos::Settings{};
  wos::set_decimals_setting(2);
  wos::console::attach(25, 80, std::make_unique<wos::console::Display>(), std::make_unique<EnterKeys>());
  return dir;
}

void large_download(int repetitions) {
  const int papers = 100000, countries = 200;
  const auto previous = std::filesystem::current_path();
  const auto dir = enter_case("100000x200");
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int next_unused = 0;
  std::vector<int> first(static_cast<std::size_t>(papers) + 1, 0);
  make_cs(
      papers,
      [&](int p) {
        std::vector<int> cs;
        const int addresses = 1 + static_cast<int>(rng() % 4);
        for (int a = 0; a < addresses; ++a) {
          int c = next_unused < countries ? next_unused++ : static_cast<int>(countries * u(rng) * u(rng));
          cs.push_back(std::min(c, countries - 1));
        }
        first[static_cast<std::size_t>(p)] = cs.front();
        return cs;
      },
      true);
  make_core(
      papers, [&](int p) { return first[static_cast<std::size_t>(p)]; }, true);
  run_analysis();
  const auto mb = [&](const char* f) { return static_cast<double>(std::filesystem::file_size(f)) / 1e6; };
  std::printf("%d publications x %d countries: matrix.dbf %.0f MB, core.dbf %.0f MB\n", papers, countries,
              mb("matrix.dbf"), mb("core.dbf"));
  std::vector<double> baseline, report, read, network, unperiodised, report_cpu, unperiodised_cpu;
  for (int r = 0; r < repetitions; ++r) {
    baseline.push_back(read_baseline());
    report.push_back(report_once());
    report_cpu.push_back(g_cpu);
    unperiodised.push_back(report_once({"--periods", "1000"}));
    unperiodised_cpu.push_back(g_cpu);
    double a = 0, b = 0;
    report_phases(a, b);
    read.push_back(a);
    network.push_back(b);
  }
  std::printf("  read matrix, cs1 and core %.3f s; report %.3f s, ratio %.2f (target <= 2)\n",
              median(baseline), median(report), median(report) / median(baseline));
  std::printf("  of which reading and figures %.3f s, clusters and pictures %.3f s\n", median(read),
              median(network));
  std::printf(
      "  without the periods' figures (--periods 1000, a year of no publication) %.3f s: the periods "
      "add %.0f%% (target <= 30%%)\n",
      median(unperiodised), 100 * (median(report) / median(unperiodised) - 1));
  std::printf(
      "  processor time: report %.3f s, without the periods' figures %.3f s: the periods add %.0f%%\n",
      median(report_cpu), median(unperiodised_cpu),
      100 * (median(report_cpu) / median(unperiodised_cpu) - 1));
  std::filesystem::current_path(previous);
  if (g_keep) {
    std::printf("  kept in %s\n", dir.c_str());
  } else {
    std::filesystem::remove_all(dir);
  }
}

void every_pair_linked(int repetitions) {
  const int countries = 1022, papers = 2001;
  const auto previous = std::filesystem::current_path();
  const auto dir = enter_case("1022-linked");
  std::mt19937_64 rng(7);
  make_cs(
      papers,
      [&](int p) {
        std::vector<int> cs;
        if (p == 1) {
          for (int c = 0; c < countries; ++c) cs.push_back(c);
          return cs;
        }
        const int k = 2 + static_cast<int>(rng() % 39);
        for (int a = 0; a < k; ++a) cs.push_back(static_cast<int>(rng() % countries));
        return cs;
      },
      false);
  make_core(
      papers, [](int) { return 0; }, false);
  run_analysis();
  std::vector<double> report, read, network;
  for (int r = 0; r < repetitions; ++r) {
    report.push_back(report_once());
    double a = 0, b = 0;
    report_phases(a, b);
    read.push_back(a);
    network.push_back(b);
  }
  std::printf("%d countries, every pair linked (%ju links)\n", countries,
              static_cast<std::uintmax_t>(countries) * (countries - 1) / 2);
  std::printf("  report %.3f s: reading and figures %.3f s, clusters and pictures %.3f s (target <= 2)\n",
              median(report), median(read), median(network));
  std::filesystem::current_path(previous);
  if (g_keep) {
    std::printf("  kept in %s\n", dir.c_str());
  } else {
    std::filesystem::remove_all(dir);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  g_keep = argc > 2 && std::string(argv[2]) == "keep";
  try {
    large_download(repetitions);
    if (std::getenv("WOS_BENCH_ONLY_LARGE") == nullptr) every_pair_linked(repetitions);
  } catch (const wos::ProgramEnd& end) {
    std::fprintf(stderr, "ended with status %d\n", end.status);
    return end.status;
  } catch (const wos::report::ReportError& e) {
    std::fprintf(stderr, "%s: %s\n", e.file.c_str(), e.reason.c_str());
    return 1;
  }
  return 0;
}
