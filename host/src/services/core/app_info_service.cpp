/*
 * Registers four commands that ignore their arguments and each return one fixed string: the
 * version, product name and identifier from the app identity, plus the bundle type.
 */
#include "services/core/app_info_service.hpp"

#include "app/identity.hpp"

namespace korvani::core {
namespace {

// Linux builds are shipped as Debian packages.
constexpr const char* kBundleType = "deb";

bridge::Handler constant(const char* value) {
  // Only the pointer is captured, so each string passed in must outlive the registered handler.
  return [value](const json&, bridge::CallContext&) -> json { return value; };
}

}  // namespace

void register_app_info_service(bridge::Dispatcher& dispatcher) {
  dispatcher.add("plugin:app|version", constant(app::kVersion));
  dispatcher.add("plugin:app|name", constant(app::kProductName));
  dispatcher.add("plugin:app|identifier", constant(app::kIdentifier));
  dispatcher.add("plugin:app|bundle_type", constant(kBundleType));
}

}  // namespace korvani::core
