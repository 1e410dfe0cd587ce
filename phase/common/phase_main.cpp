/*
 * Runs a phase body and turns its outcome into console text and an exit status; only PhaseStop is
 * caught, other exceptions pass through.
 */
#include "common/phase_main.h"

#include "common/stop.h"

namespace kvq::common {

int run_phase(std::ostream& console, std::string_view normal_text,
              const std::function<void()>& body) {
  try {
    body();
  } catch (const PhaseStop& stop) {
    if (!stop.text.empty()) console << stop.text << '\n';
    console.flush();
    return 1;
  }
  console << normal_text << '\n';
  console.flush();
  return 0;
}

}  // namespace kvq::common
