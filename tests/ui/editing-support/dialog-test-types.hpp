#pragma once

/* Types the source dialogs are tested against, registered by the test as a
 * module would register them (after ziz_startup):
 *   "test_interactive_source": a video source of settings "width" and
 *     "height" (0 allowed) that records every interaction call it gets;
 *   "test_colour_filter": a video effect that paints its parent with its
 *     one property "color" (0xAABBGGRR);
 *   "test_audio_filter": an audio filter that changes nothing;
 *   "test_deprecated_filter", "test_disabled_filter": video effects marked
 *     deprecated and capability-disabled, never offered. */

#include <ziz.h>

#include <mutex>
#include <string>
#include <vector>

inline constexpr const char *kInteractiveTestSourceId = "test_interactive_source";
inline constexpr const char *kColourTestFilterId = "test_colour_filter";
inline constexpr const char *kAudioTestFilterId = "test_audio_filter";

/* One interaction call as the source received it. */
struct InteractionCall {
	std::string kind; /* "click", "move", "wheel", "focus", "key" */
	uint32_t modifiers = 0;
	int x = 0, y = 0;
	int button = 0;       /* click */
	bool up = false;      /* click: mouse up; key: key up */
	uint32_t clicks = 0;  /* click */
	bool leave = false;   /* move */
	int dx = 0, dy = 0;   /* wheel */
	bool focus = false;   /* focus */
	std::string text;     /* key */
	uint32_t nativeModifiers = 0, nativeScancode = 0, nativeVkey = 0;
};

/* Calls come on the thread that made them; read with Calls(). */
class InteractionLog {
	mutable std::mutex mutex;
	std::vector<InteractionCall> calls;

public:
	void Add(const InteractionCall &call)
	{
		std::lock_guard<std::mutex> lock(mutex);
		calls.push_back(call);
	}
	std::vector<InteractionCall> Calls() const
	{
		std::lock_guard<std::mutex> lock(mutex);
		return calls;
	}
	void Clear()
	{
		std::lock_guard<std::mutex> lock(mutex);
		calls.clear();
	}
};

InteractionLog &InteractionCalls();

/* Registers the types once. */
void RegisterDialogTestTypes();
