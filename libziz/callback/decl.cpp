/*
 * Extracts the name from a declaration by finding the first '(' and walking backwards from it;
 * signal and procedure handlers use the result as their map key.
 */
#include "decl.hpp"

#include <ctype.h>
#include <string.h>

namespace ziz_callback {

static bool is_ident_char(char c)
{
	return isalnum((unsigned char)c) || c == '_';
}

std::string parse_decl_name(const char *decl)
{
	if (!decl)
		return std::string();
	const char *open = strchr(decl, '(');
	const char *close = open ? strrchr(open, ')') : nullptr;
	if (!open || !close)
		return std::string();
	for (const char *p = close + 1; *p; p++) {
		if (!isspace((unsigned char)*p))
			return std::string();
	}

	/* The name is the last word before '(' (after the return type). */
	const char *end = open;
	while (end > decl && isspace((unsigned char)end[-1]))
		end--;
	const char *start = end;
	while (start > decl && is_ident_char(start[-1]))
		start--;
	if (start == end || isdigit((unsigned char)*start))
		return std::string();
	// Words may precede the name but punctuation may not: "void f(int a)" gives "f", while "void
	// *f()" gives an empty string.
	for (const char *p = decl; p < start; p++) {
		if (!is_ident_char(*p) && !isspace((unsigned char)*p))
			return std::string();
	}
	return std::string(start, end);
}

} // namespace ziz_callback
