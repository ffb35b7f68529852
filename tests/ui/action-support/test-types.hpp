#pragma once

/* Source types of the window-action tests, registered as a module would
 * register them (after the engine started, once per process):
 *   "test_ppt_type"        display name "PPT"
 *   "test_disabled_type"   capability-disabled
 *   "test_deprecated_type" deprecated
 *   "test_upper_type"      display name "Video test"
 *   "test_lower_type"      display name "image test"
 *   "test_audio_type"      audio only, no samples */

void RegisterActionTestTypes();

inline constexpr const char *kTestAudioType = "test_audio_type";
