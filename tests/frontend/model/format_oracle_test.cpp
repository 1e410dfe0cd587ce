// The columns that CFormatParser gives the descriptors of a data format
// statement are checked against gfortran: a Fortran program reads records whose
// every column holds a different character with the same statement, and the
// characters it gets must be those of our columns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/var_format.h"
#include "temp_dir_fixture.h"

namespace kvq::model {
namespace {

// Column c of every record holds the character with code 40 + c.
char column_char(int column) { return static_cast<char>(40 + column); }

// The characters that the A1 descriptors of the statement read, by our columns.
std::string expected_reads(const std::string& statement, int& count) {
  CFormatParser parser;
  EXPECT_TRUE(parser.Parse(statement)) << statement;
  std::string out;
  for (const CFormatItem& item : parser.arrItems) {
    if (item.iKind != CFormatItem::kA) continue;
    EXPECT_EQ(item.iWidth, 1) << statement;
    for (int k = 0; k < item.iRepeat; ++k) out += column_char(item.iStartColumn + k);
  }
  count = static_cast<int>(out.size());
  return out;
}

class FormatOracle : public TempDirTest {};

TEST_F(FormatOracle, ColumnsAgreeWithFortran) {
  if (std::system("gfortran --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no gfortran";
  const std::vector<std::string> statements = {
      "(5A1,2X,10A1)",
      "2(3A1,1X)",
      "(5A1,T20,3A1,TL10,2A1,TR4,A1)",
      "(3A1,T2,2A1)",
      "(2(2A1,1X),3(A1,TR1))",
      "(4A1,TL10,2A1)",
      "(5A1/3A1,T10,2A1)",
      "(A1,2(A1,2(1X,A1)),T40,5A1)",
  };
  std::ostringstream src;
  src << "program oracle\n  implicit none\n  character(len=80) :: rec(3)\n"
      << "  character(len=1) :: c(200)\n  integer :: i, r\n"
      << "  do r = 1, 3\n    do i = 1, 80\n      rec(r)(i:i) = achar(40 + i)\n"
      << "    end do\n  end do\n";
  std::vector<std::string> expected;
  for (const std::string& s : statements) {
    int n = 0;
    expected.push_back(expected_reads(s, n));
    // Fortran wants the outer parentheses that our parser lets go.
    const std::string fortran = s.front() == '(' ? s : "(" + s + ")";
    src << "  read (rec, '" << fortran << "') (c(i), i = 1, " << n << ")\n"
        << "  write (*, '(200A1)') (c(i), i = 1, " << n << ")\n";
  }
  src << "end program oracle\n";
  put("oracle.f90", src.str());
  const std::string d = dir.string();
  const std::string cmd = "cd '" + d + "' && gfortran -o oracle oracle.f90 > build.log 2>&1 && ./oracle > out.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << src.str();
  std::ifstream out(dir / "out.txt");
  std::string line;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    ASSERT_TRUE(std::getline(out, line)) << statements[i];
    EXPECT_EQ(line, expected[i]) << statements[i];
  }
}

}  // namespace
}  // namespace kvq::model
