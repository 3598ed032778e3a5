#include "studio/access_guard.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace zelmar::studio {
namespace {

constexpr size_t kTokenBytes = 16;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds only ASCII A to Z, so every other byte, including non-ASCII ones, must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string new_token() {
  unsigned char bytes[kTokenBytes];
  size_t got = 0;
  while (got < kTokenBytes) {
    // getrandom may return fewer bytes than asked for, so the loop asks again for the rest; an
    // interrupted call is retried, and any other error or a zero count yields an empty token.
    const ssize_t n = getrandom(bytes + got, kTokenBytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    got += static_cast<size_t>(n);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    // The high nibble comes first: byte 0xA7 gives "a7".
    token += kDigits[b >> 4];
    token += kDigits[b & 15];
  }
  return token;
}

bool host_allowed(std::string_view host, int port) {
  std::string suffix(1, ':');
  suffix += std::to_string(port);
  // The port suffix must follow a non-empty name: with port 8080, "localhost:8080" passes, while
  // ":8080" or "localhost" does not.
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) {
    return false;
  }
  const std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || equals_ignoring_case(name, "localhost");
}

bool origin_allowed(std::string_view origin, int port) {
  // A request without an Origin header passes here; only an Origin that is present is checked.
  if (origin.empty()) return true;
  constexpr std::string_view kScheme = "http://";
  return origin.substr(0, kScheme.size()) == kScheme &&
         host_allowed(origin.substr(kScheme.size()), port);
}

std::string cookie_name(int port) {
  std::string name = "zelmar2_studio_";
  return name += std::to_string(port);
}

std::string cookie_header(int port, const std::string& token) {
  return cookie_name(port) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string cookie_value(std::string_view cookie_header, std::string_view name) {
  while (!cookie_header.empty()) {
    // find gives npos when no ';' is left, so min takes the rest of the header as the last pair.
    const size_t end = std::min(cookie_header.find(';'), cookie_header.size());
    const std::string_view pair = trimmed(cookie_header.substr(0, end));
    // end + 1 skips the ';'; on the last pair, min empties the header and ends the loop.
    cookie_header.remove_prefix(std::min(end + 1, cookie_header.size()));
    const size_t equals = pair.find('=');
    // The first pair whose trimmed name matches wins; a pair without '=' is skipped.
    if (equals != std::string_view::npos && trimmed(pair.substr(0, equals)) == name) {
      return std::string(trimmed(pair.substr(equals + 1)));
    }
  }
  return "";
}

bool same_token(std::string_view given, std::string_view token) {
  // An empty expected token never matches, even an empty given value.
  if (token.empty() || given.size() != token.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < token.size(); ++i) {
    // OR-ing the XOR of every byte visits all bytes instead of stopping at the first difference.
    difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return difference == 0;
}

}  // namespace zelmar::studio
