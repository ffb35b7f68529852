#pragma once
/* The media module: "vlc_source" (a playlist of local files with the
 * local-video bar's command and status keys) and "ffmpeg_source" (one
 * dropped file), both on the media core of media-player.hpp. */

/* A text of the module's table in the start-up locale; `fallback` when the
 * table lacks the key. Borrowed; stable for the run. */
const char *media_text(const char *key, const char *fallback);

/* The file filter of the media file choosers. Borrowed; stable. */
const char *media_file_filter(void);

void media_register_playlist_source(void);
void media_register_file_source(void);
