// Who may use the studio's server: its token, its cookie and the names it answers to.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "studio/access_guard.h"

namespace {

using namespace zelmar::studio;

TEST(StudioAccess, OnlyItsOwnAddressWithItsPortIsAHost) {
  const struct {
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8080", true},      {"localhost:8080", true},
      {"LocalHost:8080", true},      {"127.0.0.1", false},
      {"localhost", false},          {"127.0.0.1:80", false},
      {"127.0.0.1:80800", false},    {"evil.example:8080", false},
      {"localhost.evil.example:8080", false}, {"evil.localhost:8080", false},
      {"127.0.0.2:8080", false},     {"[::1]:8080", false},
      {"", false},                   {":8080", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_allowed(c.host, 8080), c.allowed) << c.host;
  // An empty origin passes, while the literal origin null and any https origin are refused.
  EXPECT_TRUE(origin_allowed("", 8080));
  EXPECT_TRUE(origin_allowed("http://127.0.0.1:8080", 8080));
  EXPECT_TRUE(origin_allowed("http://localhost:8080", 8080));
  EXPECT_FALSE(origin_allowed("https://127.0.0.1:8080", 8080));
  EXPECT_FALSE(origin_allowed("http://evil.example", 8080));
  EXPECT_FALSE(origin_allowed("null", 8080));
}

// 32 lowercase hexadecimal digits give 128 bits; a hundred tokens in a row must all differ.
// same_token needs equal length and equal content.
TEST(StudioAccess, TokensAre128RandomBitsInHexadecimal) {
  std::set<std::string> tokens;
  for (int i = 0; i < 100; ++i) {
    const std::string token = new_token();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    tokens.insert(token);
  }
  EXPECT_EQ(tokens.size(), 100u);
  EXPECT_TRUE(same_token("0123abcd", "0123abcd"));
  EXPECT_FALSE(same_token("0123abce", "0123abcd"));
  EXPECT_FALSE(same_token("0123abc", "0123abcd"));
  EXPECT_FALSE(same_token("", ""));  // no token is never the token
}

// The cookie name is the fixed prefix followed by the port, and a value is found only for a pair
// whose name matches whole, wherever that pair sits in the header.
TEST(StudioAccess, CookieIsReadFromAnyPlaceInTheHeader) {
  EXPECT_EQ(cookie_name(8080), "zelmar2_studio_8080");
  EXPECT_EQ(cookie_value("zelmar2_studio_8080=abc", "zelmar2_studio_8080"), "abc");
  EXPECT_EQ(cookie_value("a=1; zelmar2_studio_8080=abc; b=2", "zelmar2_studio_8080"), "abc");
  EXPECT_EQ(cookie_value("zelmar2_studio_80=abc", "zelmar2_studio_8080"), "");
  EXPECT_EQ(cookie_value("xzelmar2_studio_8080=abc", "zelmar2_studio_8080"), "");
  EXPECT_EQ(cookie_value("", "zelmar2_studio_8080"), "");
  EXPECT_EQ(cookie_value(";;=;", "zelmar2_studio_8080"), "");
  // The header begins with the name=value pair and keeps the cookie away from scripts and
  // cross-site requests.
  const std::string header = cookie_header(8080, "abc");
  EXPECT_EQ(header.find("zelmar2_studio_8080=abc"), 0u);
  EXPECT_NE(header.find("HttpOnly"), std::string::npos);
  EXPECT_NE(header.find("SameSite=Strict"), std::string::npos);
}

}  // namespace
