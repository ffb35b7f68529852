#pragma once
/* What the transition and studio-mode window tests share: a configurable
 * transition type, registered as a module would (one int property, a
 * straight cut to the coming picture), and the composed output's centre
 * pixel, frame by frame, read on the engine's raw-video thread. */

#include <ziz.hpp>

#include <cstdint>
#include <mutex>
#include <vector>

namespace trtest {

/* "test_config_transition", display name "Wipe test". Once per process,
 * after the engine started. */
void RegisterConfigTransition();
inline constexpr const char *kConfigTransition = "test_config_transition";
inline constexpr const char *kConfigTransitionName = "Wipe test";

struct Pixel {
	uint64_t ts;
	uint8_t r, g, b;
};

/* The centre pixel of every frame the canvas composes while it lives. */
class CentreLog {
public:
	CentreLog();
	~CentreLog();
	std::vector<Pixel> Frames();
	/* Waits up to `ms` for two frames in a row whose centre passes `is`. */
	template<typename F> bool Settles(F is, int ms = 4000);

private:
	static void OnFrame(void *param, struct video_data *frame);
	std::mutex mutex;
	std::vector<Pixel> frames;
};

/* The colour classes of the tests' red and blue scenes. */
inline bool IsRed(const Pixel &p)
{
	return p.r > 160 && p.g < 80 && p.b < 80;
}
inline bool IsBlue(const Pixel &p)
{
	return p.b > 160 && p.r < 80 && p.g < 80;
}
inline bool IsBlack(const Pixel &p)
{
	return p.r < 40 && p.g < 40 && p.b < 40;
}

/* A public colour source filling the canvas, as the topmost item. */
void FillScene(ziz_scene_t *scene, uint32_t abgr, const char *name);

/* The scene shown on output channel 0's side A (a new reference). */
ZIZSource ProgramSide();

} // namespace trtest

#include <QElapsedTimer>
#include <QTest>

template<typename F> bool trtest::CentreLog::Settles(F is, int ms)
{
	QElapsedTimer t;
	t.start();
	do {
		std::vector<Pixel> f = Frames();
		if (f.size() >= 2 && is(f.back()) && is(f[f.size() - 2]))
			return true;
		QTest::qWait(20);
	} while (t.elapsed() < ms);
	return false;
}
