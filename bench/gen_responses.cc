// Raw response records for the data-pass benchmark: one line per examinee,
// an 8-digit identification, a blank and one 0/1 character per item, drawn
// from a two-parameter logistic model with a fixed seed (slopes 0.6 to 2.0,
// thresholds -2 to 2, abilities standard normal).  Usage:
//   gen_responses EXAMINEES ITEMS > file
// Read with the format (8A1,1X,<ITEMS>A1) and the answer key "1".
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_responses EXAMINEES ITEMS\n");
    return 2;
  }
  const long n = std::atol(argv[1]);
  const int items = std::atoi(argv[2]);
  std::mt19937 rng(20261214);
  std::uniform_real_distribution<double> slope(0.6, 2.0), threshold(-2.0, 2.0), draw(0.0, 1.0);
  std::normal_distribution<double> ability(0.0, 1.0);
  std::vector<double> a(items), b(items);
  for (int i = 0; i < items; ++i) {
    a[i] = slope(rng);
    b[i] = threshold(rng);
  }
  std::string line;
  for (long e = 1; e <= n; ++e) {
    char id[16];
    std::snprintf(id, sizeof id, "%08ld ", e % 100000000);
    line = id;
    const double theta = ability(rng);
    for (int i = 0; i < items; ++i) {
      const double p = 1.0 / (1.0 + std::exp(-1.7 * a[i] * (theta - b[i])));
      line += draw(rng) < p ? '1' : '0';
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}
