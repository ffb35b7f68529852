#pragma once

/* Where the user's files and the program's data live. Every user file name
 * of the client ("mivora/...") is formed through GetConfigPath(Ptr), so that
 * portable mode moves all of them under "../config/". Thread-safe. */

#include <cstddef>

/* Set once by main before any other thread exists; read everywhere after. */
extern bool portable_mode;

/* Writes the path of `name` in the user configuration folder, or
 * "../config/<name>" in portable mode ("../config" for an empty name).
 * Returns the length written, or a value of 0 or less on failure. */
int GetConfigPath(char *path, size_t size, const char *name);
/* The same as a new string (free with bfree), or null. */
char *GetConfigPathPtr(const char *name);

int GetProgramDataPath(char *path, size_t size, const char *name);
/* New string (free with bfree), or null. */
char *GetProgramDataPathPtr(const char *name);
