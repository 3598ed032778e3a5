// Who may use the studio's server: requests from its own page on this machine only. The page's
// first address carries a random token, which the server then keeps in a cookie; every request
// must bring it, and must name the server as 127.0.0.1 or localhost with its port in its Host
// header, so that another site's page in the same browser cannot reach it, not even through a
// name of its own that resolves to 127.0.0.1 (DNS rebinding).
#pragma once

#include <string>
#include <string_view>

namespace zelmar::studio {

// A new token: 128 random bits from the system (getrandom) as 32 hexadecimal digits; empty when
// the system gives none.
std::string new_token();

// True when `host` (a Host header) is "127.0.0.1:PORT" or "localhost:PORT" (any case).
bool host_allowed(std::string_view host, int port);

// True when `origin` (an Origin header) is empty or this server's own origin, http://HOST:PORT
// with HOST as in host_allowed.
bool origin_allowed(std::string_view origin, int port);

// The cookie that keeps the token: one per port, since cookies do not tell ports apart.
std::string cookie_name(int port);

// The Set-Cookie value: the token, for this server's paths only, never sent by another site's
// page (SameSite=Strict) and out of reach of scripts (HttpOnly).
std::string cookie_header(int port, const std::string& token);

// The value of the cookie `name` in a Cookie header ("a=1; b=2"), or "".
std::string cookie_value(std::string_view cookie_header, std::string_view name);

// Compares two tokens in a time that does not depend on where they differ.
bool same_token(std::string_view given, std::string_view token);

}  // namespace zelmar::studio
