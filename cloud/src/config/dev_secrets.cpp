#include "config/dev_secrets.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "config/config.hpp"

namespace korvani::cloud::config {
namespace {

std::string random_alphanumeric(std::size_t length) {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i)
    out.push_back(kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)]);
  return out;
}

}  // namespace

DevSecrets generate_dev_secrets() {
  return DevSecrets{random_alphanumeric(64), "sb_publishable_" + random_alphanumeric(31)};
}

DevSecrets read_dev_secrets(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in)
    throw ConfigError("cannot read the dev secrets file " + file.string() + ": " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  try {
    const auto json = nlohmann::json::parse(text.str());
    return DevSecrets{json.at("jwt_secret").get<std::string>(),
                      json.at("publishable_key").get<std::string>()};
  } catch (const nlohmann::json::exception& e) {
    throw ConfigError("the dev secrets file " + file.string() +
                      " is not valid (expected {\"jwt_secret\", \"publishable_key\"}): " + e.what());
  }
}

void write_dev_secrets(const std::filesystem::path& file, const DevSecrets& secrets) {
  const nlohmann::json json = {{"jwt_secret", secrets.jwt_secret},
                               {"publishable_key", secrets.publishable_key}};
  const std::string text = json.dump(2) + "\n";
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  const std::string temp = file.string() + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw ConfigError("cannot write the dev secrets file " + temp + ": " + std::strerror(errno));
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  int saved_errno = errno;
  ::close(fd);
  const bool renamed = written && std::rename(temp.c_str(), file.c_str()) == 0;
  if (written && !renamed) saved_errno = errno;
  if (!renamed) {
    ::unlink(temp.c_str());
    throw ConfigError("cannot write the dev secrets file " + file.string() + ": " +
                      std::strerror(saved_errno));
  }
}

}  // namespace korvani::cloud::config
