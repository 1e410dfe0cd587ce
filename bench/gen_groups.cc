// A calibration job of several groups for timing the Newton pass under DIF
// or DRIFT: right/wrong responses of PER_GROUP examinees in each of GROUPS
// groups to ITEMS items of the one-, two- or three-parameter model in the normal
// metric (P = c + (1 - c) / (1 + exp(-1.7 a (theta - b)))), with a fixed
// seed, so every run writes the same files:
//   STEM.KVQ   the command file (every group takes every item; DIF: item
//              thresholds per group, DRIFT: a linear drift over the groups
//              as occasions 1, 2, ...; 20 points, 5 Newton cycles)
//   STEM.dat   one line per examinee: an 8-digit identification, the group
//              (one digit), a blank and one 0/1 character per item
//   STEM.gen   the generating slope, asymptote and threshold per group
// Group g has ability mean -0.2 (g - 1); under DIF every fifth item is 0.5
// harder in each later group, under DRIFT every item's threshold moves by
// 0.1 per occasion.
// Usage: gen_groups STEM DIF|DRIFT [PER_GROUP [ITEMS [GROUPS [NPARM]]]]
//        (defaults 50000, 40, 2, 2)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3 || argc > 7 || (std::strcmp(argv[2], "DIF") != 0 && std::strcmp(argv[2], "DRIFT") != 0)) {
    std::fprintf(stderr, "usage: gen_groups STEM DIF|DRIFT [PER_GROUP [ITEMS [GROUPS [NPARM]]]]\n");
    return 2;
  }
  const std::string stem = argv[1];
  const bool drift = std::strcmp(argv[2], "DRIFT") == 0;
  const long n = argc > 3 ? std::atol(argv[3]) : 50000;
  const int items = argc > 4 ? std::atoi(argv[4]) : 40;
  const int groups = argc > 5 ? std::atoi(argv[5]) : 2;
  const int nparm = argc > 6 ? std::atoi(argv[6]) : 2;
  if (n < 1 || items < 1 || items > 999 || groups < 2 || groups > 9 || nparm < 1 || nparm > 3) {
    std::fprintf(stderr, "gen_groups: PER_GROUP positive, ITEMS 1 to 999, GROUPS 2 to 9, NPARM 1 to 3\n");
    return 2;
  }
  std::mt19937_64 rng(20261215);
  std::uniform_real_distribution<double> slope(0.6, 2.0), threshold(-2.0, 2.0), asym(0.1, 0.25),
      draw(0.0, 1.0);
  std::normal_distribution<double> ability(0.0, 1.0);
  const auto ni = static_cast<std::size_t>(items), ng = static_cast<std::size_t>(groups);
  std::vector<double> a(ni), c(ni, 0.0), b(ni * ng);
  std::FILE* gen = std::fopen((stem + ".gen").c_str(), "w");
  if (!gen) return 1;
  for (std::size_t i = 0; i < ni; ++i) {
    a[i] = slope(rng);
    if (nparm == 1) a[i] = 1.0;
    const double b0 = threshold(rng);
    if (nparm == 3) c[i] = asym(rng);
    std::fprintf(gen, "%4zu %8.4f %8.4f", i + 1, a[i], c[i]);
    for (std::size_t g = 0; g < ng; ++g) {
      const double shift = drift ? 0.1 * static_cast<double>(g) : (i % 5 == 4 ? 0.5 * static_cast<double>(g) : 0.0);
      b[g * ni + i] = b0 + shift;
      std::fprintf(gen, " %8.4f", b[g * ni + i]);
    }
    std::fputc('\n', gen);
  }
  std::fclose(gen);
  std::FILE* dat = std::fopen((stem + ".dat").c_str(), "w");
  if (!dat) return 1;
  std::string line;
  long id = 0;
  for (std::size_t g = 0; g < ng; ++g)
    for (long e = 0; e < n; ++e) {
      const double theta = ability(rng) - 0.2 * static_cast<double>(g);
      char head[32];
      std::snprintf(head, sizeof head, "%08ld %zu ", ++id, g + 1);
      line = head;
      for (std::size_t i = 0; i < ni; ++i) {
        const double p = c[i] + (1.0 - c[i]) / (1.0 + std::exp(-1.7 * a[i] * (theta - b[g * ni + i])));
        line += draw(rng) < p ? '1' : '0';
      }
      line += '\n';
      std::fputs(line.c_str(), dat);
    }
  std::fclose(dat);
  std::FILE* cmd = std::fopen((stem + ".KVQ").c_str(), "w");
  if (!cmd) return 1;
  const std::string base = stem.substr(stem.find_last_of('/') + 1);
  std::fprintf(cmd, "%s TIMING JOB: %d GROUPS OF %ld EXAMINEES, %d ITEMS (GENERATED DATA)\n",
               drift ? "DRIFT" : "DIF", groups, n, items);
  std::fprintf(cmd, "THE NEWTON PASS OVER SEVERAL GROUPS\n");
  std::fprintf(cmd, ">GLOBAL DFName = '%s.dat', NPArm = %d, SAVe;\n", base.c_str(), nparm);
  std::fprintf(cmd, ">SAVE PARm = '%s.PAR';\n", base.c_str());
  std::fprintf(cmd, ">LENGTH NITems = (%d);\n", items);
  std::fprintf(cmd, ">INPUT NTOtal = %d, NIDchar = 8, NGRoup = %d, %s;\n", items, groups, drift ? "DRIft" : "DIF");
  std::fprintf(cmd, ">ITEMS INUmbers = (1(1)%d);\n", items);
  std::fprintf(cmd, ">TEST1 TNAme = 'TIMED', INUmber = (1(1)%d);\n", items);
  for (int g = 1; g <= groups; ++g)
    std::fprintf(cmd, ">GROUP%d GNAme = 'G%d', LENgth = %d, INUmbers = (1(1)%d);\n", g, g, items, items);
  if (drift) {
    std::fprintf(cmd, ">DRIFT MAXpower = 1, MIDpoints = (");
    for (int g = 1; g <= groups; ++g) std::fprintf(cmd, "%s%d.0", g > 1 ? ", " : "", g);
    std::fprintf(cmd, ");\n");
  }
  std::fprintf(cmd, "(8A1,1X,I1,1X,%dA1)\n", items);
  std::fprintf(cmd, ">CALIB NQPt = 20, CYCles = 20, NEWton = 5, CRIt = 0.001%s;\n", drift ? "" : ", REFerence = 1");
  std::fclose(cmd);
  return 0;
}
