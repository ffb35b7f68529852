#pragma once

/* Paths of recordings and the name pattern of the replay buffer, from the
 * profile's folder and naming keys. GUI thread (the folder check may show a
 * box or a tray notice through the main window). */

#include <string>

/* Backslashes become "/"; every folder up to the last "/" is made. */
void ensure_directory_exists(std::string &path);
/* When a file exists at `path`, numbers it: "name (2).ext" (or "name_2.ext"
 * with noSpace), counting up from 2 until the name is free. Only the last
 * path component's dot counts; without one the number goes at the end. */
void FindBestFilename(std::string &path, bool noSpace);
/* Each of / \ * ? " | : > < becomes "_". */
void remove_reserved_file_characters(std::string &text);

/* False, after one message (a box while the main window is visible, else a
 * tray notice), when the folder is empty or cannot be opened. */
bool CheckRecordingFolder(const char *folder);
/* The full path of a new recording in `folder` (already checked): the
 * formatted name with `extension`, parents made, numbered unless
 * `overwrite`. */
std::string GetRecordingPath(const char *folder, const char *extension, bool noSpace, bool overwrite,
			     const char *format);
/* "<prefix> <format> <suffix>" with the spaces not doubled and the reserved
 * characters replaced. */
std::string GetReplayBufferFormat(const char *prefix, const char *format, const char *suffix);
