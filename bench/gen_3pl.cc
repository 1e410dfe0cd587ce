// A calibration job for the timed KVQ1 + KVQ2 run: right/wrong responses of
// EXAMINEES examinees to ITEMS items drawn from the three-parameter model in
// the normal metric (P = c + (1 - c) / (1 + exp(-1.7 a (theta - b)))), with
// abilities N(0, 1) and a fixed seed, so every run writes the same files:
//   STEM.KVQ   the command file (one group, one subtest, 20 points,
//              criterion 0.001; the item parameters saved in STEM.PAR; EAP
//              scores on 61 points saved in STEM.SCO)
//   STEM.dat   one line per examinee: an 8-digit identification, a blank and
//              one 0/1 character per item (answer key "1")
//   STEM.gen   the generating slope, threshold and asymptote of each item
// Usage: gen_3pl STEM [EXAMINEES [ITEMS]]   (defaults 100000 and 60)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: gen_3pl STEM [EXAMINEES [ITEMS]]\n");
    return 2;
  }
  const std::string stem = argv[1];
  const long n = argc > 2 ? std::atol(argv[2]) : 100000;
  const int items = argc > 3 ? std::atoi(argv[3]) : 60;
  if (n < 1 || items < 1 || items > 999) {
    std::fprintf(stderr, "gen_3pl: EXAMINEES must be positive and ITEMS 1 to 999\n");
    return 2;
  }
  std::mt19937_64 rng(20261214);
  std::uniform_real_distribution<double> slope(0.6, 2.0), threshold(-2.0, 2.0), asym(0.1, 0.25),
      draw(0.0, 1.0);
  std::normal_distribution<double> ability(0.0, 1.0);
  std::vector<double> a(static_cast<std::size_t>(items)), b(a.size()), c(a.size());
  std::FILE* gen = std::fopen((stem + ".gen").c_str(), "w");
  if (!gen) return 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = slope(rng);
    b[i] = threshold(rng);
    c[i] = asym(rng);
    std::fprintf(gen, "%4zu %8.5f %8.5f %8.5f\n", i + 1, a[i], b[i], c[i]);
  }
  std::fclose(gen);

  std::FILE* job = std::fopen((stem + ".KVQ").c_str(), "w");
  if (!job) return 1;
  std::fprintf(job,
               "CALIBRATION BENCHMARK: %ld EXAMINEES, %d ITEMS\n"
               "GENERATED THREE-PARAMETER RESPONSES, NORMAL METRIC, ABILITIES N(0,1)\n"
               ">GLOBAL DFName = '%s.dat', NPArm = 3, NIDchar = 8, SAVe;\n"
               ">SAVE PARm = '%s.PAR', SCOre = '%s.SCO';\n"
               ">LENGTH NITems = (%d);\n"
               ">INPUT NTOtal = %d;\n"
               ">ITEMS;\n"
               ">TEST TNAme = 'BENCH';\n"
               "(8A1,1X,%dA1)\n"
               ">CALIB NQPt = 20, CYCles = 30, NEWton = 2, CRIt = 0.001;\n"
               ">SCORE METhod = 2, NQPt = 61, NOPrint;\n",
               n, items, stem.c_str(), stem.c_str(), stem.c_str(), items, items, items);
  std::fclose(job);

  std::FILE* data = std::fopen((stem + ".dat").c_str(), "w");
  if (!data) return 1;
  std::string line;
  for (long e = 1; e <= n; ++e) {
    char id[16];
    std::snprintf(id, sizeof id, "%08ld ", e % 100000000);
    line = id;
    const double theta = ability(rng);
    for (std::size_t i = 0; i < a.size(); ++i) {
      const double p = c[i] + (1.0 - c[i]) / (1.0 + std::exp(-1.7 * a[i] * (theta - b[i])));
      line += draw(rng) < p ? '1' : '0';
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), data);
  }
  return std::fclose(data) == 0 ? 0 : 1;
}
