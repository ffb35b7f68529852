#pragma once

/* File names of logs, recordings, profiles and collections, and the test
 * whether a saved window rectangle is still on a screen. GUI thread. */

#include <QRect>

#include <string>

/* "2020-03-01 14-05-09.txt" (a "_" in place of the blank with noSpace). */
std::string GenerateTimeDateFilename(const char *extension, bool noSpace = false);
/* Recording names; "mp4" becomes "mkv" when the profile's Video/AutoRemux
 * is on. */
std::string GenerateSpecifiedFilename(const char *extension, bool noSpace, const char *format);
/* White space becomes "_", anything but letters, digits and "_" of any
 * script is dropped; "characters_only" when nothing is left. False (output
 * untouched) for an empty or undecodable name. */
bool GetFileSafeName(const char *name, std::string &file);
/* Appends 2, 3, ... before the extension until no such file exists. */
bool GetClosestUnusedFileName(std::string &path, const char *extension);
bool WindowPositionValid(QRect rect);
