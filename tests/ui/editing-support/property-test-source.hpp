#pragma once

/* "test_property_source": a 100 x 100 video source whose property list has
 * one property of each kind, shaped by PropertyTestConfig() before a form
 * asks for it. Registered by the test like a module would register it. */

#include <ziz.h>

#include <atomic>
#include <string>
#include <vector>

struct PropertyTestConfig_t {
	enum class Shape { All, Empty, Invisible, Rates } shape = Shape::All;
	/* Bit 0 of the list's flags: updates deferred. */
	bool deferUpdates = false;
	/* What the modified callback of "flag" answers. */
	bool flagAsksRefresh = false;
	/* What the button's callback answers. */
	bool buttonAsksRefresh = false;
	bool passwordEnabled = true;
	std::vector<media_frames_per_second> fpsRanges; /* pairs: min, max */
	std::vector<std::string> fpsOptions;             /* pairs: name, description */
	std::atomic<int> flagModified{0};
	std::atomic<int> buttonClicks{0};
	std::atomic<int> updates{0};
	std::atomic<int> listBuilds{0};
};

PropertyTestConfig_t &PropertyTestConfig();

/* Registers the type once (after ziz_startup). */
void RegisterPropertyTestSource();

inline constexpr const char *kPropertyTestSourceId = "test_property_source";
/* 100 x 100, audio output flag only. */
inline constexpr const char *kAudioOnlyTestSourceId = "test_audio_only_source";

/* "test_tone_source": a 1 kHz sine of settings "amp" (linear peak, default
 * 0.5) on "channels" (1 or 2) channels, produced on its own thread in
 * 10 ms blocks while the source lives. */
inline constexpr const char *kToneTestSourceId = "test_tone_source";
