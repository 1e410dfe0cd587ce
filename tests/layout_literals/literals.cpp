// Compiled by check.cmake once per CASE: case 0 holds the forms a layout
// text may take and must compile; every other case holds one malformed
// literal (or a run-time text not named as such) and must not compile.
#include <string>
#include <string_view>

#include "common/text/layout.h"

using kvq::common::Layout;
using kvq::common::LayoutText;

namespace {

std::size_t say(LayoutText layout) { return layout.view().size(); }

constexpr std::string_view kNamed = "(1X,A8,2I4)";

}  // namespace

int main(int argc, char**) {
  std::size_t n = 0;
#if CASE == 0
  n += Layout::get("(1X,I5,F8.3)").text().size();
  n += say("(/,1X,'IT''S',T20,2(E12.4,1X))");
  n += say(kNamed);
  constexpr LayoutText kTyped = "(I5)";
  n += say(argc > 1 ? kTyped : LayoutText("(F5.2)"));
  const std::string built = "(T" + std::to_string(argc) + ",A)";
  n += Layout::get(kvq::common::runtime_layout(built)).text().size();
#elif CASE == 1
  n += Layout::get("(1X,Q5)").text().size();  // no such edit
#elif CASE == 2
  n += say("(1X,I5");  // not closed
#elif CASE == 3
  constexpr LayoutText kTyped = "1X,I5)";  // no opening parenthesis
  n += say(kTyped);
#elif CASE == 4
  n += say(argc > 1 ? LayoutText("(I5)") : LayoutText("(F5.2.1)"));  // a second point
#elif CASE == 5
  const std::string built = "(I" + std::to_string(argc) + ")";
  n += say(built);  // a run-time text must be named with runtime_layout
#endif
  return static_cast<int>(n % 2);
}
