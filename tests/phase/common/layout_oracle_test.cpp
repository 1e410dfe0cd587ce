// The layout engine against gfortran: the same layouts, values and records
// go through a small Fortran program, generated and compiled here once, and
// through our engine; the texts (and the values read) must be equal byte for
// byte.  Skipped with a message where gfortran is not on the PATH.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/text/layout.h"

namespace kvq::common {
namespace {

namespace fs = std::filesystem;

// ---- the cases ------------------------------------------------------------

struct WriteCase {
  std::string layout;  // "*" for a free-form write
  std::vector<Arg> args;
  std::string layout2 = {};     // when set: the first write leaves the line open,
  std::vector<Arg> args2 = {};  // and this second write continues it
};

const double kInf = std::numeric_limits<double>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A small fixed-seed generator, so the generated cases are the same on every run.
struct Draws {
  std::uint32_t seed;
  explicit Draws(std::uint32_t s) : seed(s) {}
  // The arithmetic is unsigned and wraps modulo 2^32. The low eight bits are dropped because they
  // repeat with short periods in such a generator, so a draw comes from 24 bits. Callers must pass
  // a nonzero n, and one above 2^24 would leave the upper values undrawn; the largest used here,
  // 10000000, fits.
  std::uint32_t operator()(std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  }
};

// Many values of every magnitude through number fields of many widths:
// rounding, the leading zero, asterisks and the choice of form in G.
std::vector<WriteCase> generated_write_cases() {
  // The list is built again by each caller, so it must come out the same each time: the seed is
  // fixed, and adding, removing or reordering a draw changes the cases that follow it.
  std::vector<WriteCase> out;
  Draws next(99);
  const char* edits[] = {"F", "E", "D", "G", "I"};
  for (int c = 0; c < 150; ++c) {
    std::string layout = "(";
    std::vector<Arg> args;
    int scale = 0;
    for (int k = 0; k < 8; ++k) {
      const std::string e = edits[next(5)];
      const int w = 1 + static_cast<int>(next(16));
      const int d = static_cast<int>(next(std::min(w, 8)));
      // E, D and G are not tried without decimals. The field is dropped before anything is
      // appended, so a layout may hold fewer than eight edits.
      if (e != "F" && e != "I" && d == 0) continue;
      // The test is on args and not on k, because the first edits may have been dropped and the
      // layout must not start with a comma.
      std::string sep = args.empty() ? "" : ",";
      // Drawn for each edit, used or not: a scale from -1 to 2.
      const int p = static_cast<int>(next(4)) - 1;
      if (e != "I" && next(6) == 0) {
        sep += std::to_string(p) + "P,";  // a scale factor, in force until the next one
        scale = p;
      }
      // The scale may come from an earlier field, an F included, since it stays in force. With d
      // from 1 to 7 and scales from -1 to 2, the one pair caught here is scale -1 with d = 1, as
      // -1 > -1 is false. The 0P may then directly follow a -1P, and the later one holds.
      if (e != "F" && e != "I" && !(scale > -d && scale < d + 2)) {
        sep += "0P,";  // the E form cannot show this scale factor with d digits
        scale = 0;
      }
      if (next(10) == 0) sep += next(2) ? "SP," : "SS,";
      layout += sep + e + std::to_string(w) + (e == "I" && next(2) ? "" : "." + std::to_string(d));
      // a mantissa of up to 7 digits, sometimes ending in 5, times a power of ten
      double m = static_cast<double>(next(10000000));
      // The last digit is replaced by 5, to reach the halfway cases of rounding: 1234567 becomes
      // 123456 * 10 + 5 = 1234565.
      if (next(3) == 0) m = std::floor(m / 10) * 10 + 5;
      const double sign = next(4) == 0 ? -1 : 1;
      if (e == "I") {
        // Dividing by 10^0 to 10^6 spreads the integers over all lengths up to seven digits, so
        // that some fit their width and others overflow it: 1234567 with a draw of 3 gives 1234.
        args.emplace_back(static_cast<long long>(sign * std::floor(m / std::pow(10.0, next(7)))));
        continue;
      }
      // The exponent runs from -16 to 7, so with m below 10^7 the magnitudes stay below 10^14. A
      // drawn m of 0 with a negative sign gives -0.0.
      const double v = sign * m * std::pow(10.0, static_cast<int>(next(24)) - 16);
      if (next(2))
        args.emplace_back(static_cast<float>(v));
      else
        args.emplace_back(v);
    }
    // If all eight edits were dropped there is nothing to test, and the layout would be a bare
    // "(".
    if (!args.empty()) out.push_back({layout + ")", args});
  }
  return out;
}

// The position of a case in this list ties the two sides together: the Fortran program prints its
// cases in this order and the test looks them up by index. Both call this function separately, so
// it must return the same list on each call.
std::vector<WriteCase> write_cases() {
  auto cases = generated_write_cases();
  // The type of a literal is part of the case: 2.675f and 2.675 hold different binary values, and
  // each is handed to Fortran in its own kind and bits.
  std::vector<WriteCase> fixed = {
      // integers: fit, overflow, minimum digits, minimal width
      {"(I5,I5,I5)", {42, -42, 0}},
      {"(I3,1X,I3,1X,I3)", {999, -99, 1234}},
      {"(I3,I3)", {-100, 5000000000LL}},
      {"(I5.3,I5.3,I3.0,I2.0,I0,I0)", {7, -7, 0, 0, -42, 0}},
      {"(SP,I4,F6.2,SS,I4)", {3, 1.5f, 3}},
      // fixed point: rounding at the last decimal, ties, leading zero, overflow
      {"(F8.3,F8.3,F10.5)", {3.14159f, -3.14159, 2.0 / 3.0}},
      {"(4F6.2)", {0.125, 0.375, 2.675f, -2.675}},
      {"(F6.3,F6.3,F3.0,F3.0)", {0.0025f, 0.0035, 2.5, 3.5}},
      {"(F5.2,F5.2,F5.2,F5.2)", {-0.001f, -0.0f, 0.004, -0.005}},
      {"(F4.2,F3.2,F4.2,F5.2,F2.0,F1.0,F3.0)", {0.5, 0.5f, -0.5, 99.999, 0.4f, 0.4f, -0.4f}},
      {"(F0.2,F0.2,F0.3,F10.3,F40.10)", {0.5, -0.5, 123.4567, 1e10, 1e20}},
      {"(F12.5,F12.5,F12.5)", {1e-7, -1e-6, 123456.789012}},
      {"(2PF10.3,-2PF10.3,0PF10.3)", {123.45f, 123.45f, 123.45f}},
      // exponent forms
      {"(E12.5,E11.5,E10.5,E12.5)", {123.45f, 123.45f, 123.45f, -123.45f}},
      {"(E12.3,D12.3,E12.3E3,E10.3E1)", {1e120, 1e120, 1e120, 1e10}},
      {"(E10.3,D10.3,E9.2,E15.7,E15.7)", {0.0, 5.0, 1e-5f, 1e-300, -2.5e-5}},
      {"(E13.6,E13.6,D15.8,E8.1)", {0.9999995, 0.99999949, -1.0 / 3.0, 9.96}},
      {"(1PE12.4,-1PE12.4,2PE12.4,1P,2E11.3)", {123.45f, 123.45f, 123.45f, 5.0, 0.05}},
      {"(G12.4,G12.4,G12.4,G12.4,G12.4)", {123.45f, 0.01f, 0.0, 1e10, 9999.5}},
      {"(G10.3,G10.3,G10.3,G15.6E3,G10.3)", {100, true, "ab", 1.5e-200, 0.09999}},
      // infinity and NaN
      {"(F8.3,F8.3,F3.1,F8.3,E10.3,F9.2)", {kInf, -kInf, -kInf, kNaN, kInf, -kInf}},
      // text and logicals
      {"(A3,A6,A,1X,A)", {"abcdef", "abc", "hello", ""}},
      {"(2A4,L3,L1)", {"ab", "cdefgh", true, false}},
      {"('it''s',I3,\" say \"\"hi\"\"\",I2)", {5, 7}},
      {"(1X,'A',2X,'B',5HHOLLE)", {}},
      // positions: X, T (overwrite), TL, TR, trailing moves
      {"(I3,5X,I3)", {1, 2}},
      {"(T10,A,T2,A)", {"AB", "CD"}},
      {"(I3,TL2,I3,TR4,I3,T2,'x')", {111, 222, 333}},
      {"(5X)", {}},
      {"(I3,2X)", {1}},
      {"(T5,'abc',T1,'wxyz')", {}},
      // records: slash, empty lines
      {"(I3,/,I3)", {1, 2}},
      {"(I3,//,I3,2/)", {1, 2}},
      {"(/,1X,'x')", {}},
      {"()", {}},
      // repeats, groups, reversion, stopping at a data edit without a value
      {"(3I4)", {1, 2, 3, 4, 5, 6, 7}},
      {"(2(I3,1X),/,(5X,I2))", {1, 2, 3, 4, 5}},
      {"(1X,A8,1X,4(F8.3,1X))", {"ITEM0001", 1.0, 2.0, -3.5f, 4.0, 5.0, 6.0}},
      {"(1X,'N=',I3,2(1X,2(A1,I1)))", {9, "a", 1, "b", 2, "c", 3, "d", 4, "e", 5}},
      {"('x',I3,'y',I3,'z')", {1}},
      {"('x',I3,'y',I3,'z')", {}},
      {"('x',I3,'y',I3,'z')", {1, 2, 3}},
      {"(3(I3,:,','))", {1, 2}},
      {"(I3,:,' units')", {4}},
      {"(' head',2(/,' row',3I3))", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"(2(' [',I2,']'),' end')", {1, 2, 3}},
      // lines left open by one write and continued by the next
      {"(I3,5X)", {1}, "(I3)", {2}},
      {"('abc')", {}, "('def',I2)", {7}},
      {"(F6.2)", {1.5}, "(1X,A)", {"end"}},
      {"('ab',$)", {}, "('cd')", {}},
      // free-form writes
      {"*", {1, 2.5f, 2.5, true, "abc", "def", 3, -1e-10f, 1e10f, 123456789.0f}},
      {"*", {1.0f, 0.0f, -0.0f, 0.1, 1e100, 1e-100, 1e-5, 1e-5f}},
      {"*", {"x", "y", 1, "z", false, 5000000000LL, -2147483647}},
      {"*", {1e9f, 999999999.0, 0.099999999999f, 0.0999999999999999999, 123.456, -7.0f}},
      {"*", {kInf, -kInf, kNaN, 1e38f, 1.17549435e-38f, 4.9e-324}},
      {"*", {}},
  };
  cases.insert(cases.end(), fixed.begin(), fixed.end());
  return cases;
}

// A target list for a read: a letter per kind, an optional cell length and count,
// e.g. "C4*5,I,R*3,D,C1*60,L".
struct ReadCase {
  std::string layout;  // "*" for a free-form read
  std::string targets;
  // One string per line of the input file. An empty list gives a file without records, which is
  // how reading past the end is tried.
  std::vector<std::string> records;
};

// Number fields of every shape: digits with and without a point, signs,
// exponents with and without a letter, blanks inside, read into 4- and
// 8-byte reals and integers.
std::vector<ReadCase> generated_read_cases() {
  std::vector<ReadCase> out;
  Draws next(4242);
  for (int c = 0; c < 60; ++c) {
    std::string layout = "(";
    std::string targets;
    std::string rec;
    const bool ints = c % 5 == 0;
    for (int k = 0; k < 6; ++k) {
      std::string f;
      if (next(4) == 0) f += next(2) ? "-" : "+";
      // Integers get at most nine digits, so 999999999 is the largest and fits in 32 bits; reals
      // get up to twelve, more than a 4-byte real can hold exactly.
      const int nd = 1 + static_cast<int>(next(ints ? 9 : 12));
      // The value runs from -1 to nd, while the loop below visits 0 to nd - 1, so both ends mean
      // no point. For nd = 3 the draws 0 to 4 give -1 to 3, and three of the five place a point
      // before a digit.
      const int point = ints ? -1 : static_cast<int>(next(static_cast<std::uint32_t>(nd + 2))) - 1;
      for (int i = 0; i < nd; ++i) {
        if (i == point) f += '.';
        f += static_cast<char>('0' + next(10));
        if (next(12) == 0) f += ' ';
      }
      if (!ints && next(3) == 0) {
        // The character drawn may itself be a sign, which gives the form without a letter, as in
        // 1.5+3. Another sign may follow it, as in 1.5+-3; whatever Fortran makes of that, a value
        // or an error, the engine must make too.
        f += "EeDd+-"[next(6)];
        if (next(2)) f += next(2) ? "-" : "+";
        // Exponents go up to 39, beyond the range of a 4-byte real, whose largest value is about
        // 3.4E38.
        f += std::to_string(next(40));
      }
      // The width is taken from the finished text plus up to two leading blanks, and the same
      // width goes into the layout, so each edit reads exactly the field made for it.
      const int w = static_cast<int>(f.size()) + static_cast<int>(next(3));
      rec += std::string(static_cast<std::size_t>(w) - f.size(), ' ') + f;
      // The decimals count when the field has no point of its own: 123 read with two decimals is
      // 1.23.
      layout += (k ? "," : "") + std::string(ints ? "I" : "F") + std::to_string(w) +
                (ints ? "" : "." + std::to_string(next(5)));
      targets += std::string(k ? "," : "") + (ints ? "I" : next(2) ? "R" : "D");
    }
    out.push_back({layout + ")", targets, {rec}});
  }
  return out;
}

// The index of a case here also names its data file and picks its block of output, so the order
// must be the same on each call.
std::vector<ReadCase> read_cases() {
  auto cases = generated_read_cases();
  std::vector<ReadCase> fixed = {
      {"(I5,I5,I5,I5)", "I*4", {"   12  -34    +5     "}},
      {"(I3,I3,I5)", "I*3", {"1 2- 1 3 4 "}},
      {"(I3)", "I", {"  -"}},
      {"(I3)", "I", {"12a"}},
      {"(I10)", "I", {"9999999999"}},
      {"(F5.2,F5.2,F5.2,F5.2,F5.2)", "R*5", {"  1.512345 -12 -1.5E1"}},
      {"(F5.2)", "R", {"12"}},
      {"(F6.2,F6.2,F6.2,F6.2)", "R*4", {"1.5+3 1.5-3 1.5d2 1 2 3"}},
      {"(F6.2,F6.2,F6.2,F6.2)", "R*4", {"     -     .1.5E 2   e5"}},
      {"(F6.2)", "R", {"1.5e  "}},
      {"(F6.2)", "R", {"1..5  "}},
      {"(E10.2,E10.2,E10.2,D10.2)", "R*4", {"    1.5E99   1.5E-99     1E-40      1D-2"}},
      {"(F20.0,F20.0,F25.0)", "D*3", {"0.1                 3.14159265358979312 123456789012345678901234"}},
      {"(F8.3,F8.3)", "R,D", {"0.1000000.1000000"}},
      {"(2PF8.3,F8.3,1PE10.3)", "R*3", {"   12.34   12.34   12.3E2"}},
      {"(BZ,I4,F5.2,BN,I4)", "I,R,I", {"1 2 1 2  1 2 "}},
      {"(L3,L3,L7,L2)", "L*4", {"  T.F .true.t "}},
      {"(L3)", "L", {"x  "}},
      // text into cells of 4, 8 and 1 characters
      {"(A1,A2,A4,A6,1X,A)", "C4*5", {"abcdefghijklmnopqrstuvwxyz"}},
      {"(A8,A3,A10)", "C8*3", {"abcdefghijklmnopqrstuvwxyz"}},
      {"(5A1,1X,10A1)", "C1*15", {"ID001 0110101101"}},
      {"(2A4)", "C4*2", {"ab"}},
      {"(3A6,3A2,6A1)", "C4*3,C4*3,C4*2,C1*4", {"abcdefghijklmnopqrstuvwxyz0123456789"}},
      {"(A)", "C1*3", {"xyz"}},
      // positions, records, groups and reversion
      {"(T5,I2,TL4,I2,1X,I2,T1,I2)", "I*4", {"1122334455"}},
      {"(I2,/,I2,2X,I2)", "I*3", {"12", "34  56"}},
      {"(I2,2/,I2)", "I*2", {"12", "xx", "34"}},
      {"(3I2)", "I*5", {"010203", "0405"}},
      {"(I2,(I3,I3))", "I*5", {"01002003", "004005"}},
      {"(I2,/,I2)", "I*2", {"12"}},
      {"(I2)", "I", {}},
      {"(2(A2,1X),F4.1)", "C4*2,R", {"ab cd  1.5"}},
      {"(5A1,I1,2F3.1,60A1)",
       "C4*5,I,R*2,C1*60",
       {"ABCDE21.0 25012345678901234567890123456789012345678901234567890123456789"}},
      // free-form reads
      {"*", "I*3,R,D", {"1, 2 3", " 4.5 6.25e1"}},
      {"*", "I*5", {"3*7 2*"}},
      {"*", "I*4", {"1,,3 /"}},
      {"*", "C8*3", {"'it''s' \"ab\" plain"}},
      {"*", "L*3,R", {".TRUE. f t 1e3"}},
      {"*", "I*3", {"1 2"}},
      {"*", "I", {"1.5"}},
      {"*", "R*2", {"  -1.5d-3,", ",  "}},
  };
  cases.insert(cases.end(), fixed.begin(), fixed.end());
  return cases;
}

// ---- rendering values for Fortran ----------------------------------------

// A Fortran character constant in quotes q, the quote doubled inside.
std::string fortran_quoted(std::string_view s, char q) {
  std::string out(1, q);
  for (char c : s) {
    out += c;
    if (c == q) out += q;
  }
  return out + q;
}
std::string fortran_text(std::string_view s) { return fortran_quoted(s, '\''); }
// Double quotes are used since the layouts are full of single ones, which then pass unchanged.
// Double quotes inside a layout are doubled again, and the Fortran compiler undoes that, so both
// sides interpret the same layout text.
std::string fortran_layout(const std::string& layout) { return fortran_quoted(layout, '"'); }

// Reals are passed as their bit pattern and not as decimals, so no conversion on the way can
// change the last bit, and infinities, NaN and -0.0 need no special spelling. 1.0f becomes
// transfer(int(Z'3F800000',4),1.0_4).
std::string fortran_value(const Arg& a) {
  char buf[80];
  switch (a.kind) {
    case Arg::Kind::Int:
      // The kind must be spelled out, since 5000000000 does not fit the default integer and since
      // a free-form write chooses its field width by the kind.
      if (a.i >= INT32_MIN && a.i <= INT32_MAX) return "(" + std::to_string(a.i) + "_4)";
      return "(" + std::to_string(a.i) + "_8)";
    case Arg::Kind::Real4: {
      std::int32_t bits;
      std::memcpy(&bits, &a.f, 4);
      std::snprintf(buf, sizeof buf, "transfer(int(Z'%08" PRIX32 "',4),1.0_4)",
                    static_cast<std::uint32_t>(bits));
      return buf;
    }
    case Arg::Kind::Real8: {
      std::uint64_t bits;
      std::memcpy(&bits, &a.d, 8);
      std::snprintf(buf, sizeof buf, "transfer(int(Z'%016" PRIX64 "',8),1.0_8)", bits);
      return buf;
    }
    case Arg::Kind::Logical: return a.l ? ".true." : ".false.";
    case Arg::Kind::Text: return fortran_text(a.s);
  }
  return {};
}

// With `open` the record is not ended, so the next write goes on in the same line. Fortran does
// not allow advance= together with a free-form write, so a case with layout "*" must not have a
// second layout.
void fortran_write(std::ostream& f, const std::string& layout, const std::vector<Arg>& args, bool open) {
  f << "  write(*," << (layout == "*" ? "*" : fortran_layout(layout)) << (open ? ",advance='no'" : "") << ")";
  for (std::size_t i = 0; i < args.size(); ++i)
    f << (i == 0 ? " &\n    " : ", &\n    ") << fortran_value(args[i]);
  f << "\n";
}

// Ends the output of each case. No case may print a line that is exactly this text, or the blocks
// would shift against the case list.
const char* kMark = "@@@@";

// ---- target lists --------------------------------------------------------

struct TargetSpec {
  char kind;  // I R D C L
  // Stays 0 for the other kinds, whose size follows from the kind.
  int len;    // cell length for C
  int count;
};

// "C4*5,I" gives {C, 4, 5} and {I, 0, 1}. The texts are written by hand and not checked: a C
// without a length makes stoi throw, as does a "*" without a number.
std::vector<TargetSpec> parse_targets(const std::string& spec) {
  std::vector<TargetSpec> out;
  std::stringstream ss(spec);
  std::string part;
  while (std::getline(ss, part, ',')) {
    TargetSpec t{part[0], 0, 1};
    std::size_t i = 1;
    if (t.kind == 'C') {
      // stoi stops at the first character that is no digit, so "4*5" gives 4; the loop then moves
      // i over the same digits to the "*".
      t.len = std::stoi(part.substr(1));
      while (i < part.size() && std::isdigit(static_cast<unsigned char>(part[i]))) ++i;
    }
    if (i < part.size() && part[i] == '*') t.count = std::stoi(part.substr(i + 1));
    out.push_back(t);
  }
  return out;
}

// Each case gets a block of its own, so that the names v0, v1 and so on can be declared anew with
// other types. The number n must be the index under which oracle() wrote the data file.
void fortran_read(std::ostream& f, std::size_t n, const ReadCase& rc) {
  const auto specs = parse_targets(rc.targets);
  f << "  block\n    integer :: ios\n";
  for (std::size_t k = 0; k < specs.size(); ++k) {
    const auto& t = specs[k];
    const std::string dim = "(" + std::to_string(t.count) + ")";
    switch (t.kind) {
      case 'I': f << "    integer(4) :: v" << k << dim << "\n"; break;
      case 'R': f << "    real(4) :: v" << k << dim << "\n"; break;
      case 'D': f << "    real(8) :: v" << k << dim << "\n"; break;
      case 'L': f << "    logical(4) :: v" << k << dim << "\n"; break;
      case 'C': f << "    character(len=" << t.len << ") :: v" << k << dim << "\n"; break;
    }
  }
  // Elements the read does not reach keep these values and are printed too, so our_read must start
  // from the same ones. Free-form "1,,3 /" into four integers leaves the second and fourth alone
  // and shows 1, 0, 3, 0. Fortran pads '#' with blanks to the cell length.
  for (std::size_t k = 0; k < specs.size(); ++k)
    f << "    v" << k << " = "
      << (specs[k].kind == 'C'   ? "'#'"
          : specs[k].kind == 'L' ? ".false."
                                 : "0")
      << "\n";
  f << "    open(10, file='r" << n << ".dat', status='old', action='read')\n";
  // With iostat a failed read sets ios instead of stopping the program, which has to go on to the
  // remaining cases: positive means an error, negative the end of the file.
  f << "    read(10, " << (rc.layout == "*" ? "*" : fortran_layout(rc.layout)) << ", iostat=ios)";
  for (std::size_t k = 0; k < specs.size(); ++k) f << (k ? ", v" : " v") << k;
  f << "\n    close(10)\n";
  f << "    if (ios > 0) then\n      write(*,'(A)') 'ERR'\n    else if (ios < 0) then\n"
       "      write(*,'(A)') 'END'\n    else\n";
  // Each format covers one element. When it is used up and values remain, Fortran starts it again
  // on a new line, so there is one line per element, as in the list our_read returns.
  for (std::size_t k = 0; k < specs.size(); ++k) {
    const std::string v = "v" + std::to_string(k);
    switch (specs[k].kind) {
      case 'I': f << "      write(*,'(A,I0)') ('I ', " << v << "(i), i=1," << specs[k].count << ")\n"; break;
      case 'R':
        // The bits are moved into an integer and printed with leading zeros, so that two reals
        // match only when they are the same bit for bit: 2.0 shows as R 40000000.
        f << "      write(*,'(A,Z8.8)') ('R ', transfer(" << v << "(i),0_4), i=1," << specs[k].count << ")\n";
        break;
      case 'D':
        f << "      write(*,'(A,Z16.16)') ('D ', transfer(" << v << "(i),0_8), i=1," << specs[k].count
          << ")\n";
        break;
      case 'L': f << "      write(*,'(A,L1)') ('L ', " << v << "(i), i=1," << specs[k].count << ")\n"; break;
      case 'C':
        f << "      write(*,'(3A)') ('C [', " << v << "(i), ']', i=1," << specs[k].count << ")\n";
        break;
    }
  }
  f << "    end if\n  end block\n";
}

// Our engine on a read case, shown as the Fortran program shows it.
struct VecSource : RecordSource {
  std::vector<std::string> recs;
  std::size_t next = 0;
  // Returning false tells the engine that the input has ended, the counterpart of Fortran reaching
  // the end of the data file.
  bool next_record(std::string& rec) override {
    if (next >= recs.size()) return false;
    rec = recs[next++];
    return true;
  }
};

// One element as the Fortran program prints it: integers in decimal, reals
// as their bits in hex, logicals by their lowest bit, texts in brackets.
std::string show_element(const TargetSpec& s, const char* p, int i) {
  char buf[64];
  std::uint64_t bits = 0;
  switch (s.kind) {
    case 'I':
    case 'L': {
      std::int32_t v;
      std::memcpy(&v, p + 4 * i, 4);
      return s.kind == 'I' ? "I " + std::to_string(v) : std::string("L ") + ((v & 1) ? "T" : "F");
    }
    case 'R':
    case 'D': {
      const int size = s.kind == 'R' ? 4 : 8;
      // The word was set to zero first, so a 4-byte real fills its low half and leaves the rest 0.
      // This counts on the low bytes coming first in memory.
      std::memcpy(&bits, p + size * i, static_cast<std::size_t>(size));
      // Two hex digits per byte: 8 for a 4-byte real and 16 for an 8-byte one, matching Z8.8 and
      // Z16.16 in the Fortran program.
      std::snprintf(buf, sizeof buf, "%c %0*" PRIX64, s.kind, 2 * size, bits);
      return buf;
    }
    default: return "C [" + std::string(p + s.len * i, static_cast<std::size_t>(s.len)) + "]";
  }
}

// Gives each target its own block of bytes, runs the free-form or the formatted read into them,
// and turns the result into the lines the Fortran program would print.
std::vector<std::string> our_read(const ReadCase& rc) {
  const auto specs = parse_targets(rc.targets);
  std::vector<std::vector<char>> store;
  std::vector<Target> targets;
  for (const auto& s : specs) {
    const int size = s.kind == 'C' ? s.len : s.kind == 'D' ? 8 : 4;
    // Zero bytes stand for 0 and .false., the starting values on the Fortran side. The pointer
    // taken below stays valid while `store` grows, because moving an inner vector keeps its
    // buffer.
    store.emplace_back(static_cast<std::size_t>(size * s.count), '\0');
    char* p = store.back().data();
    // Blanks everywhere and '#' at the start of the first cell; the loop below marks the others.
    // For C8*3 the marks stand at 0, 8 and 16.
    if (s.kind == 'C') std::memset(p, ' ', store.back().size()), p[0] = '#';
    for (int i = 1; s.kind == 'C' && i < s.count; ++i) p[i * s.len] = '#';
    switch (s.kind) {
      case 'I': targets.push_back({Target::Kind::Int32, p, 4, s.count}); break;
      case 'R': targets.push_back({Target::Kind::Real4, p, 4, s.count}); break;
      case 'D': targets.push_back({Target::Kind::Real8, p, 8, s.count}); break;
      case 'L': targets.push_back({Target::Kind::Logical, p, 4, s.count}); break;
      case 'C': targets.push_back(Target::chars(p, s.len, s.count)); break;
    }
  }
  VecSource src;
  src.recs = rc.records;
  const ReadResult r =
      rc.layout == "*" ? read_free(targets, src) : read_formatted(Layout(rc.layout), targets, src);
  // After an error or an early end just the word is returned, as in Fortran, so values stored
  // before the failure are not compared.
  if (r.status == ReadStatus::BadField) return {"ERR"};
  if (r.status == ReadStatus::End) return {"END"};
  std::vector<std::string> out;
  for (std::size_t k = 0; k < specs.size(); ++k) {
    const auto& s = specs[k];
    const char* p = store[k].data();
    for (int i = 0; i < s.count; ++i) out.push_back(show_element(s, p, i));
  }
  return out;
}

// ---- the one Fortran program ----------------------------------------------

struct Oracle {
  bool available = false;
  // Kept apart from `available` so that a machine without gfortran skips the tests, while a
  // program that fails to build or run makes them fail.
  bool no_compiler = false;
  std::string why;
  // Indexed like write_cases() and read_cases(): the entry n holds the lines printed for case n.
  std::vector<std::vector<std::string>> writes, reads;
};

// Starts with one open block and opens another at each mark, so a case that printed nothing still
// gets an empty block. The lines a, mark, mark, b, mark give {a}, {} and {b}.
std::vector<std::vector<std::string>> split_cases(std::istream& in) {
  std::vector<std::vector<std::string>> out(1);
  std::string line;
  while (std::getline(in, line)) {
    if (line == kMark)
      out.emplace_back();
    else
      out.back().push_back(line);
  }
  out.pop_back();  // after the last mark
  return out;
}

// The static is set by the first call, and both tests share the result, whether it is a success or
// a failure.
const Oracle& oracle() {
  static const Oracle o = [] {
    Oracle o;
    if (std::system("gfortran --version > /dev/null 2>&1") != 0) {
      o.no_compiler = true;
      o.why = "gfortran is not on the PATH: the layout engine is not checked against it";
      return o;
    }
    // The process number keeps test processes that run at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("kvq_layout_oracle_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream f(dir / "oracle.f90");
    f << "program oracle\n  use, intrinsic :: ieee_arithmetic\n  implicit none\n  integer :: i\n";
    for (const auto& c : write_cases()) {
      fortran_write(f, c.layout, c.args, !c.layout2.empty());
      if (!c.layout2.empty()) fortran_write(f, c.layout2, c.args2, false);
      f << "  write(*,'(A)') '" << kMark << "'\n";
    }
    // A further mark between the writes and the reads makes one empty block there, which the count
    // and the split below allow for.
    f << "  write(*,'(A)') '" << kMark << "'\n";
    const auto rcs = read_cases();
    for (std::size_t n = 0; n < rcs.size(); ++n) {
      std::ofstream d(dir / ("r" + std::to_string(n) + ".dat"));
      for (const auto& r : rcs[n].records) d << r << "\n";
      fortran_read(f, n, rcs[n]);
      f << "  write(*,'(A)') '" << kMark << "'\n";
    }
    f << "end program oracle\n";
    // The source must be flushed and closed before the compiler reads it. Each data file is closed
    // at the end of its loop pass.
    f.close();
    // The program opens its data files by bare name, so it has to run inside the directory. The
    // line length limit is lifted because a long layout stands on a single source line.
    const std::string cmd = "cd '" + dir.string() +
                            "' && gfortran -ffree-line-length-none -o oracle oracle.f90 > build.log 2>&1 && "
                            "./oracle > out.txt 2> run.log";
    // On this path and on a wrong count the directory is left in place, so the source and the
    // output can be looked at; it is removed after a success.
    if (std::system(cmd.c_str()) != 0) {
      std::stringstream ss;
      for (const char* name : {"build.log", "run.log"}) {
        std::ifstream log(dir / name);
        ss << log.rdbuf();
      }
      o.why = "the Fortran oracle did not build or run in " + dir.string() + ":\n" + ss.str();
      return o;
    }
    std::ifstream out(dir / "out.txt");
    auto all = split_cases(out);
    const std::size_t nw = write_cases().size();
    // One block per case plus the empty one: 3 writes and 2 reads would give 6. Any other number
    // means the blocks no longer line up with the cases.
    if (all.size() != nw + 1 + rcs.size()) {
      o.why = "the Fortran oracle printed " + std::to_string(all.size()) + " cases";
      return o;
    }
    o.writes.assign(all.begin(), all.begin() + static_cast<long>(nw));
    o.reads.assign(all.begin() + static_cast<long>(nw) + 1, all.end());
    o.available = true;
    fs::remove_all(dir);
    return o;
  }();
  return o;
}

struct Lines : LineSink {
  std::vector<std::string> lines;
  void put_line(std::string_view l) override { lines.emplace_back(l); }
};

// The brackets make trailing blanks and empty lines visible, and a single string lets one
// comparison cover both the number of lines and their text.
std::string describe(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "[" + l + "]\n";
  return s;
}

TEST(LayoutOracle, WritesMatchGfortran) {
  const Oracle& o = oracle();
  if (o.no_compiler) GTEST_SKIP() << o.why;
  // Must stop the test here, since without a result o.writes is empty and the loop would index
  // past its end.
  ASSERT_TRUE(o.available) << o.why;
  const auto cases = write_cases();
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const auto& c = cases[n];
    Lines sink;
    // New for each case but shared by the two writes of a case, since it carries the open line
    // from the first to the second.
    RecordLine line;
    if (c.layout == "*") {
      write_free(c.args, line, sink);
    } else {
      // The last argument is false when a second layout follows, the counterpart of advance='no'
      // in fortran_write.
      write_formatted(Layout(c.layout), c.args, line, sink, c.layout2.empty());
      if (!c.layout2.empty()) write_formatted(Layout(c.layout2), c.args2, line, sink);
    }
    EXPECT_EQ(describe(sink.lines), describe(o.writes[n])) << "layout " << c.layout << " " << c.layout2;
  }
}

TEST(LayoutOracle, ReadsMatchGfortran) {
  const Oracle& o = oracle();
  if (o.no_compiler) GTEST_SKIP() << o.why;
  ASSERT_TRUE(o.available) << o.why;
  const auto cases = read_cases();
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const auto& c = cases[n];
    // The records appear in the failure message, in braces so that their blanks can be counted.
    std::string recs;
    for (const auto& r : c.records) recs += "{" + r + "}";
    EXPECT_EQ(describe(our_read(c)), describe(o.reads[n])) << "layout " << c.layout << " records " << recs;
  }
}

}  // namespace
}  // namespace kvq::common
