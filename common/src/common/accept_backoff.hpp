#pragma once

#include <chrono>
#include <string>

namespace korvani::common {

// How a listener's accept loop answers a failed accept. Failures such as running out of file
// descriptors repeat at once until something is freed; the loop must pause instead of spinning,
// and log once for the whole run of failures instead of once per try. Used from the listener's
// own strand only.
class AcceptBackoff {
 public:
  explicit AcceptBackoff(std::string listener) : listener_(std::move(listener)) {}

  // A failed accept: how long to wait before trying again.
  std::chrono::milliseconds failed(int error_number, const std::string& message);
  // An accept that worked after failures.
  void succeeded();

  static bool out_of_descriptors(int error_number);

 private:
  std::string listener_;
  bool failing_ = false;
};

}  // namespace korvani::common
