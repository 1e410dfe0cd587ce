#include "common/files/unit_report.h"

namespace kvq::common {

template <class F>
void UnitReport::each(Route route, F&& f) {
  OutUnit* listing = units_.listing_out();
  OutUnit& console = units_.console();
  switch (route) {
    case Route::ListingThenConsole:
      if (listing) f(*listing);
      f(console);
      break;
    case Route::ListingOnly:
      if (listing) f(*listing);
      break;
    case Route::ConsoleOnly:
      f(console);
      break;
    case Route::ConsoleThenListing:
      f(console);
      if (listing) f(*listing);
      break;
  }
}

void UnitReport::write(Route route, const Layout& layout, std::span<const Arg> args, bool advance) {
  each(route, [&](OutUnit& u) { write_formatted(layout, args, u.line, u, advance); });
}

void UnitReport::write_free(Route route, std::span<const Arg> args) {
  each(route, [&](OutUnit& u) { common::write_free(args, u.line, u); });
}

}  // namespace kvq::common
