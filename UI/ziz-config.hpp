#pragma once

/* Where the user's files and the program's data live. Every user file name
 * of the client ("mivora/...") is formed through GetConfigPath(Ptr), so that
 * portable mode moves all of them under "../config/". Thread-safe. */

#include <cstddef>

#include <util/config-file.h>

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

/* Saves a user INI file with the safe writer. The first save of a file in
 * this run keeps the file as it was before as file + ".bak", so that what the
 * reader passed over (a damaged or cut-off file, lines before the first
 * section, comments) is never lost; later saves of the same file in this run
 * leave that backup as it is. A linked file stays a link. Returns a CONFIG_*
 * code. Any thread. */
int SaveUserConfig(config_t *config);
