/*
 * Splits a C-like text into typed tokens in one pass, then filters that array into the stream a
 * parser reads. The lexer copies the input first, and tokens of both objects are pointers into
 * that copy, so lexing again or destroying the lexer invalidates the preprocessor's tokens too.
 * Each array ends with a CFTOKEN_NONE token, and the getters fall back to a static one for a null
 * or unused object.
 */
#include "cf-lexer.h"

#include <string>
#include <vector>

struct cf_lexer {
	std::string text; // tokens point into this copy
	std::vector<cf_token> tokens;
	bool ok = false; // the last text was read to its end
};

struct cf_preprocessor {
	std::vector<cf_token> tokens;
};

namespace {

bool is_alpha(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

bool is_alnum(char c)
{
	return is_alpha(c) || is_digit(c);
}

const cf_token kEnd = {CFTOKEN_NONE, {"", 0}, 0};

} // namespace

extern "C" {

cf_lexer_t *cf_lexer_create(void)
{
	return new cf_lexer;
}

void cf_lexer_destroy(cf_lexer_t *lex)
{
	delete lex;
}

bool cf_lexer_lex(cf_lexer_t *lex, const char *str, const char *file)
{
	(void)file;
	if (!lex)
		return false;
	lex->tokens.clear();
	lex->text = str ? str : "";

	const char *base = lex->text.c_str();
	const char *p = base;
	size_t line = 1;
	bool ok = true;

	// at_line is the line where the token began, because a string may already have advanced the
	// counter past it.
	auto push = [&](cf_token_type type, const char *start, const char *end, size_t at_line) {
		lex->tokens.push_back({type, {start, (size_t)(end - start)}, at_line});
	};

	while (*p) {
		const char *start = p;
		size_t start_line = line;
		char c = *p;

		if (c == '/' && p[1] == '*') {
			const char *close = strstr(p + 2, "*/");
			const char *stop = close ? close + 2 : p + strlen(p);
			for (const char *q = p; q < stop; q++)
				line += *q == '\n';
			p = stop;
			if (!close) {
				ok = false;
				break;
			}
			continue;
		}
		// "file:///..." in a style sheet is no comment: slashes that follow
		// ':' (or a slash kept for that reason) stay tokens.
		if (c == '/' && p[1] == '/' && !(p > base && (p[-1] == ':' || p[-1] == '/'))) {
			// Stops before the line end, so the next round still emits the newline token and
			// counts the line.
			while (*p && *p != '\n' && *p != '\r')
				p++;
			continue;
		}
		if (c == '\r' || c == '\n') {
			p += (c == '\r' && p[1] == '\n') ? 2 : 1;
			push(CFTOKEN_NEWLINE, start, p, start_line);
			line++;
			continue;
		}
		if (c == ' ' || c == '\t') {
			while (*p == ' ' || *p == '\t')
				p++;
			push(CFTOKEN_SPACETAB, start, p, start_line);
			continue;
		}
		if (is_alpha(c)) {
			while (is_alnum(*p))
				p++;
			push(CFTOKEN_NAME, start, p, start_line);
			continue;
		}
		// Letters and further dots are swallowed too: "12px" and "1.2.3" are one token each, while
		// a "." without a digit after it becomes CFTOKEN_OTHER.
		if (is_digit(c) || (c == '.' && is_digit(p[1]))) {
			while (is_alnum(*p) || *p == '.')
				p++;
			push(CFTOKEN_NUM, start, p, start_line);
			continue;
		}
		if (c == '"' || c == '\'') {
			p++;
			while (*p && *p != c) {
				// Steps over the backslash so that an escaped quote does not end the string.
				if (*p == '\\' && p[1])
					p++;
				line += *p == '\n';
				p++;
			}
			if (!*p) {
				ok = false;
				break;
			}
			p++;
			push(CFTOKEN_STRING, start, p, start_line);
			continue;
		}
		p++;
		push(CFTOKEN_OTHER, start, p, start_line);
	}

	lex->tokens.push_back(kEnd);
	lex->ok = ok;
	return ok;
}

const struct cf_token *cf_lexer_get_tokens(const cf_lexer_t *lex)
{
	return lex && !lex->tokens.empty() ? lex->tokens.data() : &kEnd;
}

size_t cf_lexer_num_tokens(const cf_lexer_t *lex)
{
	return lex && !lex->tokens.empty() ? lex->tokens.size() - 1 : 0;
}

cf_preprocessor_t *cf_preprocessor_create(void)
{
	return new cf_preprocessor;
}

void cf_preprocessor_destroy(cf_preprocessor_t *pp)
{
	delete pp;
}

bool cf_preprocess(cf_preprocessor_t *pp, const cf_lexer_t *lex)
{
	if (!pp)
		return false;
	pp->tokens.clear();
	if (!lex || lex->tokens.empty()) {
		pp->tokens.push_back(kEnd);
		return false;
	}
	for (const cf_token &t : lex->tokens) {
		if (t.type == CFTOKEN_SPACETAB || t.type == CFTOKEN_NEWLINE)
			continue;
		pp->tokens.push_back(t);
	}
	// The lexer's end token passes the filter above, so the array gets another only if that one is
	// absent.
	if (pp->tokens.empty() || pp->tokens.back().type != CFTOKEN_NONE)
		pp->tokens.push_back(kEnd);
	return lex->ok;
}

const struct cf_token *cf_preprocessor_get_tokens(const cf_preprocessor_t *pp)
{
	return pp && !pp->tokens.empty() ? pp->tokens.data() : &kEnd;
}
}
