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

namespace {

// The lines of one write, put to two units in turn.
class BothUnits final : public LineSink {
 public:
  BothUnits(OutUnit& first, OutUnit& second) : first_(first), second_(second) {}
  void put_line(std::string_view text) override {
    first_.put_line(text);
    second_.put_line(text);
  }

 private:
  OutUnit& first_;
  OutUnit& second_;
};

}  // namespace

void UnitReport::write(Route route, const Layout& layout, std::span<const Arg> args, bool advance) {
  OutUnit* listing = units_.listing_out();
  const bool both = route == Route::ListingThenConsole || route == Route::ConsoleThenListing;
  if (both && listing != nullptr && !listing->line.open && !units_.console().line.open) {
    // Two units whose lines stand at their start write the same lines:
    // formatted once, each line put to both.
    OutUnit& console = units_.console();
    OutUnit& first = route == Route::ListingThenConsole ? *listing : console;
    OutUnit& second = &first == listing ? console : *listing;
    BothUnits sink(first, second);
    write_formatted(layout, args, first.line, sink, advance);
    if (first.line.open) second.line = first.line;  // a line left open is open in both
    return;
  }
  each(route, [&](OutUnit& u) { write_formatted(layout, args, u.line, u, advance); });
}

void UnitReport::write_free(Route route, std::span<const Arg> args) {
  each(route, [&](OutUnit& u) { common::write_free(args, u.line, u); });
}

}  // namespace kvq::common
