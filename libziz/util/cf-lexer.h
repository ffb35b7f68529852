#pragma once
/* Tokeniser for C-like configuration texts (theme style sheets, effect
 * files). The lexer splits a text into tokens; the preprocessor turns the
 * lexer's tokens into the stream parsers read, without blanks, line ends and
 * comments. Each object is used by one thread at a time.
 *
 *   cf_lexer_t *lex = cf_lexer_create();
 *   cf_preprocessor_t *pp = cf_preprocessor_create();
 *   if (cf_lexer_lex(lex, text, path) && cf_preprocess(pp, lex))
 *       for (const struct cf_token *t = cf_preprocessor_get_tokens(pp);
 *            t->type != CFTOKEN_NONE; t++) ...
 *   cf_preprocessor_destroy(pp);
 *   cf_lexer_destroy(lex);
 *
 * Token texts point into the lexer's own NUL-terminated copy of the input,
 * so a reader may scan past a token's end (strtoul over "#3a3a3a" after the
 * "#" token, say). Tokens stay valid until the lexer is destroyed or lexes
 * again. */
#include "c99defs.h"
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

enum cf_token_type {
	CFTOKEN_NONE,     /* ends every token array */
	CFTOKEN_NAME,     /* letter or '_', then letters, digits, '_' */
	CFTOKEN_NUM,      /* digit (or '.' and digit), then letters, digits, '_', '.' */
	CFTOKEN_SPACETAB, /* a run of blanks and tabs */
	CFTOKEN_NEWLINE,  /* "\n", "\r\n" or "\r" */
	CFTOKEN_STRING,   /* "..." or '...' including the quotes, escapes kept */
	CFTOKEN_OTHER,    /* any other single character */
};

struct strref {
	const char *array;
	size_t len;
};

struct cf_token {
	enum cf_token_type type;
	struct strref str;
	size_t line; /* 1-based line of the token's first character */
};

/* Whether the token's text is exactly `text`. */
static inline bool cf_token_is(const struct cf_token *token, const char *text)
{
	size_t len = strlen(text);
	return token->str.len == len && strncmp(token->str.array, text, len) == 0;
}

typedef struct cf_lexer cf_lexer_t;
typedef struct cf_preprocessor cf_preprocessor_t;

/* Returns a new lexer; free with cf_lexer_destroy. */
EXPORT cf_lexer_t *cf_lexer_create(void);
EXPORT void cf_lexer_destroy(cf_lexer_t *lex);
/* Tokenises `str` (`file` names it in messages, may be NULL). Comments
 * ("/" "*" ... "*" "/", and "//" to the line end except directly after ':' as
 * in "file:///") are dropped. False when a comment or string is not closed;
 * the tokens read so far stay available. */
EXPORT bool cf_lexer_lex(cf_lexer_t *lex, const char *str, const char *file);
/* The token array, ended by a CFTOKEN_NONE token; never NULL. */
EXPORT const struct cf_token *cf_lexer_get_tokens(const cf_lexer_t *lex);
EXPORT size_t cf_lexer_num_tokens(const cf_lexer_t *lex);

/* Returns a new preprocessor; free with cf_preprocessor_destroy. */
EXPORT cf_preprocessor_t *cf_preprocessor_create(void);
EXPORT void cf_preprocessor_destroy(cf_preprocessor_t *pp);
/* Builds the parser's token stream from a lexer that lexed successfully:
 * blanks and line ends are dropped. '#' is an ordinary character (style
 * sheets use it for colours and ids), so no directives are interpreted. The
 * lexer must outlive the preprocessor's tokens. False for a lexer whose text
 * was rejected. */
EXPORT bool cf_preprocess(cf_preprocessor_t *pp, const cf_lexer_t *lex);
/* The token array, ended by a CFTOKEN_NONE token; never NULL. */
EXPORT const struct cf_token *cf_preprocessor_get_tokens(const cf_preprocessor_t *pp);

#ifdef __cplusplus
}
#endif
