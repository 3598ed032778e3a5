// Putting any text (file names above all, which are bytes, not necessarily UTF-8) into an HTML
// page or a JSON document so that it shows as text and leaves the document valid; and numbers
// into JSON.
#pragma once

#include <string>
#include <string_view>

namespace zelmar {

// The text as valid UTF-8: every byte sequence that is not well-formed UTF-8 (stray continuation
// bytes, overlong forms, surrogates, code points above U+10FFFF, truncated sequences) becomes
// U+FFFD, one per maximal ill-formed piece.
std::string valid_utf8(std::string_view text);

// The text for HTML element content or a quoted attribute value: valid_utf8, with &, <, >, " and '
// as character references and control characters (U+0000..U+001F, U+007F) shown as their
// visible Control Pictures (a newline as U+240A), so nothing can end an element or attribute or
// hide in the page.
std::string html_text(std::string_view text);

// The text as a JSON string literal, quotes included: valid_utf8, with ", \ and every control
// character escaped (\n, \t, ... or \u00XX) and U+2028/U+2029 escaped as well.
std::string json_string(std::string_view text);

// A number for JSON with up to `decimals` decimals (trailing zeros dropped), or null when it is
// not finite.
std::string json_number(double value, int decimals);

}  // namespace zelmar
