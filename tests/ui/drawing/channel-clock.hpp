#pragma once

/* A clock for the drawing channel's bounds that moves one step at each
 * reading, so that a wait's length is counted in readings whatever the
 * machine's load. Installed for the object's life; one at a time. */

#include "paint-settings-channel.hpp"

#include <atomic>
#include <cstdint>

class ChannelClock {
public:
	static constexpr uint64_t kStepNs = 1000000; /* 1 ms */

	ChannelClock() { PaintSettingsChannel::SetClock(&ChannelClock::Read); }
	~ChannelClock() { PaintSettingsChannel::SetClock(nullptr); }
	ChannelClock(const ChannelClock &) = delete;
	ChannelClock &operator=(const ChannelClock &) = delete;

	/* The channel's time so far. */
	uint64_t Now() const { return readings.load() * kStepNs; }

private:
	static uint64_t Read() { return ++readings * kStepNs; }
	static inline std::atomic<uint64_t> readings{0};
};
