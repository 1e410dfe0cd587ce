// The nine shared libraries as the viewer binds them: each is loaded from
// the build's bin folder and its one routine called through the C
// interface, every argument by address.
#include "core/exports.h"

#include <dlfcn.h>

#include <array>
#include <cstring>

#include "support/plot_files.h"

namespace kvq::plotdata {
namespace {

using namespace testing;

class Library {
 public:
  // Library and routine share one name. RTLD_NOW makes an unresolved symbol fail right here, and
  // RTLD_LOCAL keeps the symbols of the libraries apart. A constructor cannot use ASSERT, which
  // returns a value, so failures are only noted here and each test checks the object before
  // calling get.
  explicit Library(const std::string& name) {
    const std::string file = std::string(KVQ_BIN_DIR) + "/lib" + name + ".so";
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle_, nullptr) << file << ": " << dlerror();
    if (handle_) routine_ = dlsym(handle_, name.c_str());
    EXPECT_NE(routine_, nullptr) << name;
  }
  // Pointers from get are invalid from here on, so calls must stay within the block that holds the
  // Library.
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  template <class F>
  F* get() const {
    // F is the declared function type. Callers name it with decltype, which does not evaluate the
    // function, so the routine itself is reached only through dlsym.
    return reinterpret_cast<F*>(routine_);
  }
  explicit operator bool() const { return routine_ != nullptr; }

 private:
  void* handle_ = nullptr;
  void* routine_ = nullptr;
};

// The path as the viewer passes it: NUL-terminated in a zero-filled
// 256-byte buffer, or, as other callers may, blank-padded without a NUL.
struct PathField {
  std::array<char, 256> f;
  // The path is copied without its NUL; the zero fill supplies it. It must therefore be shorter
  // than 256 characters, or at most 256 in the padded form.
  PathField(const std::string& path, bool blank_padded = false) {
    f.fill(blank_padded ? ' ' : '\0');
    std::memcpy(f.data(), path.data(), path.size());
  }
  const char* data() const { return f.data(); }
};

class Exports : public PlotFolder {
 protected:
  const Item item_{1, 3, 1, "ITEM0001", 1.2, 0.3, 0.2};

  std::string icc_file() {
    // Two records and a single parameter-only block: too short for kvrofile, and with no fitted
    // block to count.
    return write("kqxicc_file",
                 {appended(parameter_header(item_, "MATH")), appended(parameter_record(item_))});
  }
  std::string score() {
    std::vector<Score> s;
    // Eight scores of group 1. The third value climbs by 0.3 with an extra 0.05 at odd k, which
    // keeps the points off one straight line; the fourth runs from 20 to 76.
    for (int k = 0; k < 8; ++k)
      s.push_back({1, 1.0, -1.0 + 0.3 * k + 0.05 * (k % 2), 20.0 + 8 * k});
    return write("kqxscore_file", score_file(s));
  }
};

TEST_F(Exports, SmallReaders) {
  const auto icc = icc_file();
  {
    Library lib("kvrofile");
    ASSERT_TRUE(lib);
    std::int32_t err = -1;
    lib.get<decltype(kvrofile)>()(PathField(icc).data(), &err);
    EXPECT_EQ(err, 1);  // two records only
    // The blank-padded form is tried here; the path must end at the last character that is not
    // blank.
    lib.get<decltype(kvrofile)>()(PathField(score(), true).data(), &err);
    EXPECT_EQ(err, 0);
  }
  {
    Library lib("kvroicc1");
    ASSERT_TRUE(lib);
    // type goes in as 1 and is also an output: the file has no fitted block, so it returns as 2.
    std::int32_t n = -1, colmax = -1, type = 1;
    lib.get<decltype(kvroicc1)>()(PathField(icc).data(), &n, &colmax, &type);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(colmax, 3);
    EXPECT_EQ(type, 2);
  }
  {
    Library lib("kvroinf1");
    ASSERT_TRUE(lib);
    std::vector<std::string> f{total_header_scoring("MATH", 1, 100.0, 15.0)};
    append(f, curve_records(std::vector<double>(64, 1.0)));
    append(f, curve_records(std::vector<double>(64, 1.0)));
    std::int32_t n = -1, phase = -1, err = -1;
    float mean = -1, sd = -1;
    // This routine takes the count before the path, unlike the other three here.
    lib.get<decltype(kvroinf1)>()(&n, PathField(write("kqxtotinfo_file", f)).data(), &mean, &sd,
                                  &phase, &err);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(phase, 3);
    EXPECT_EQ(mean, 100.0f);
    EXPECT_EQ(sd, 15.0f);
    EXPECT_EQ(err, 0);
  }
  {
    Library lib("kvrhist1");
    ASSERT_TRUE(lib);
    std::int32_t groups = -1, err = -1;
    lib.get<decltype(kvrhist1)>()(PathField(score()).data(), &groups, &err);
    EXPECT_EQ(groups, 1);
    EXPECT_EQ(err, 0);
  }
}

TEST_F(Exports, ItemCurveAndMatrixCell) {
  const PathField file(icc_file());
  {
    Library lib("kvroicc2");
    ASSERT_TRUE(lib);
    const std::int32_t n = 1, rec = 1, type = 2;
    std::int32_t model = 0, count = -1, hi = -1, cats = -1, err = -1;
    // Each buffer is the text length plus one for the NUL: 34, 8 and 44. They are left unset on
    // purpose of the comparison, which succeeds only if the routine ends the text itself. s2 gets
    // 45 characters without a NUL, so its 46 bytes are zeroed.
    char txt[35], id[9], s1[45], s2[46] = {};
    std::array<float, 61> curve{};
    std::array<float, 3> pars{};
    std::array<float, 60> th{}, ex{}, ci{}, ob{};
    lib.get<decltype(kvroicc2)>()(file.data(), &n, &rec, &model, &count, txt, id, &hi, &cats,
                                  curve.data(), pars.data(), th.data(), ex.data(), ci.data(),
                                  ob.data(), s1, s2, &err, &type);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(model, 3);
    // A parameter-only block has no observed points, hence 0.
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(txt, "3-Parameter Model, Normal Metric  ");
    EXPECT_STREQ(id, "ITEM0001");
    EXPECT_STREQ(s1, A("Subtest:  MATH", 44).c_str());
    EXPECT_STREQ(s2, A("", 45).c_str());  // no NUL of its own: the caller's longer buffer
    // Index 30 is the middle of the 61 points and stands for 0.0.
    EXPECT_NEAR(curve[30], icc(item_, 0.0), 2e-6);
  }
  {
    Library lib("kvromatp");
    ASSERT_TRUE(lib);
    const std::int32_t rec = 1, start = 0, n = 1, plot_items = 1, blocks = 1;
    std::int32_t cats = -1, hi = -1, model = -1, err = -1;
    // Room for two curves of 61 points; one item with one curve fills the first half.
    std::array<float, 122> curve{};
    char name[17] = {};
    lib.get<decltype(kvromatp)>()(file.data(), &rec, &start, &cats, &n, &plot_items, curve.data(),
                                  name, &blocks, &hi, &model, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(cats, 1);
    EXPECT_EQ(model, 3);
    // The label is made up of "Item" and a five-digit number, blank-padded to 16, and is not the
    // stored name ITEM0001.
    EXPECT_STREQ(name, "Item00001       ");
    // Both ends of the curve lie equally far from the limits: 1.2425 above 0 and 1.2425 below 100.
    EXPECT_NEAR(curve[0], 1.2425f, 1e-4);
    EXPECT_NEAR(curve[60], 100 - 1.2425f, 1e-4);
  }
}

TEST_F(Exports, InformationHistogramAndRegression) {
  {
    Library lib("kvroinf2");
    ASSERT_TRUE(lib);
    std::vector<std::string> f{info_header(item_, "MATH")};
    append(f, curve_records(written_information(item_)));
    const std::int32_t rec = 1, type = 0;
    std::int32_t err = -1, top = -1;
    float ymin = 0, ymax = 0, zmin = 0, zmax = 0;
    char txt[42], id[9];
    // Sized for the 64 points of a scoring curve, although an item is read here.
    std::array<float, 64> curve{};
    lib.get<decltype(kvroinf2)>()(&rec, PathField(write("kqxinfo_file", f)).data(), txt, id, &type,
                                  &ymin, &ymax, &zmin, &zmax, curve.data(), &err, &top);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(top, 1);
    EXPECT_STREQ(txt, A("3-Parameter Logistic (Normal Metric)", 41).c_str());
    EXPECT_STREQ(id, "ITEM0001");
    EXPECT_NEAR(curve[30], information(item_, 0.0), 6e-5);
  }
  const PathField scores(score());
  {
    Library lib("kvrhist2");
    ASSERT_TRUE(lib);
    const std::int32_t group = 1;
    std::int32_t n = -1, err = -1;
    float lo, hi, mean, sd, area;
    std::array<float, 20> freq{};
    char t1[81], t2[81];
    lib.get<decltype(kvrhist2)>()(scores.data(), &group, &n, &lo, &hi, &mean, &sd, freq.data(),
                                  &area, t1, t2, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(n, 8);
    // The area is 0.3 times the number of scores: 8 of them give 2.4.
    EXPECT_NEAR(area, 0.3 * 8, 1e-5);
    EXPECT_STREQ(t1, A("SCORING RUN OF A TEST", 80).c_str());
  }
  {
    Library lib("kvroplot");
    ASSERT_TRUE(lib);
    // nfit is the number of points to compute, so x, fit, low and upp must each hold at least that
    // many.
    const std::int32_t group = 1, nfit = 100;
    std::int32_t err = -1;
    std::array<float, 100> x{}, fit{}, low{}, upp{};
    char p1[24], p2[24], p3[24], t1[81], t2[81];
    lib.get<decltype(kvroplot)>()(&group, scores.data(), &nfit, x.data(), fit.data(), low.data(),
                                  upp.data(), p1, p2, p3, t1, t2, &err);
    EXPECT_EQ(err, 0);
    // The last of the 100 points lies at 100.
    EXPECT_EQ(x[99], 100.0f);
    EXPECT_LT(low[49], fit[49]);
    EXPECT_EQ(std::string(p2).substr(0, 7), "Slope= ");
    // The text fills its 24 bytes exactly, 23 characters and the NUL the routine has to write.
    EXPECT_EQ(std::strlen(p3), 23u);
  }
}

}  // namespace
}  // namespace kvq::plotdata
