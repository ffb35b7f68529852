/* Faders: deflection ↔ dB curves bound to a source's volume. */
#include "ziz-audio-internal.hpp"
#include "ziz-source-internal.hpp"

#include <algorithm>
#include <cmath>

namespace {

// A fader holds two of these, one per direction. Silence is -INFINITY dB and pairs with deflection
// 0, full volume is 0 dB and pairs with deflection 1.
typedef float (*curve_fn)(float);

/* Logarithmic: -96 dB at 0, 0 dB at 1, the scale compressed towards the
 * top with a 6 dB offset. */
constexpr double kLogOffsetDb = 6.0;
constexpr double kLogRangeDb = 96.0;

// Takes the cube of the deflection as the volume multiplier: 0.5 gives 0.125, about -18.1 dB.
float cubic_def_to_db(float def)
{
	if (def >= 1.0f)
		return 0.0f;
	if (def <= 0.0f)
		return -INFINITY;
	return ziz_mul_to_db(def * def * def);
}

float cubic_db_to_def(float db)
{
	if (db >= 0.0f)
		return 1.0f;
	if (db == -INFINITY)
		return 0.0f;
	return cbrtf(ziz_db_to_mul(db));
}

/* IEC 60268-18 meter scale, piecewise linear in dB. */
float iec_def_to_db(float def)
{
	if (def >= 1.0f)
		return 0.0f;
	// The branches run from the top down, so each needs only its lower bound, and each scales the
	// distance from its segment's upper end. For 0.6 the next one gives -0.15 / 0.25 * 11 - 9 =
	// -15.6 dB.
	if (def >= 0.75f)
		return (def - 1.0f) / 0.25f * 9.0f;
	if (def >= 0.5f)
		return (def - 0.75f) / 0.25f * 11.0f - 9.0f;
	if (def >= 0.3f)
		return (def - 0.5f) / 0.2f * 10.0f - 20.0f;
	if (def >= 0.15f)
		return (def - 0.3f) / 0.15f * 10.0f - 30.0f;
	if (def >= 0.075f)
		return (def - 0.15f) / 0.075f * 10.0f - 40.0f;
	if (def >= 0.025f)
		return (def - 0.075f) / 0.05f * 10.0f - 50.0f;
	if (def >= 0.001f)
		return (def - 0.025f) / 0.025f * 90.0f - 60.0f;
	return -INFINITY;
}

float iec_db_to_def(float db)
{
	if (db == -INFINITY)
		return 0.0f;
	if (db >= 0.0f)
		return 1.0f;
	// Here each segment is measured from its lower end: -15.6 dB gives 4.4 / 11 * 0.25 + 0.5 =
	// 0.6. The breakpoints must stay the same as in iec_def_to_db, or a fader would jump when its
	// position is read back.
	if (db >= -9.0f)
		return (db + 9.0f) / 9.0f * 0.25f + 0.75f;
	if (db >= -20.0f)
		return (db + 20.0f) / 11.0f * 0.25f + 0.5f;
	if (db >= -30.0f)
		return (db + 30.0f) / 10.0f * 0.2f + 0.3f;
	if (db >= -40.0f)
		return (db + 40.0f) / 10.0f * 0.15f + 0.15f;
	if (db >= -50.0f)
		return (db + 50.0f) / 10.0f * 0.075f + 0.075f;
	if (db >= -60.0f)
		return (db + 60.0f) / 10.0f * 0.05f + 0.025f;
	// The last segment aims at -150 dB for deflection 0 but is cut off below -114 dB; -105 dB
	// gives 45 / 90 * 0.025 = 0.0125.
	if (db >= -114.0f)
		return (db + 150.0f) / 90.0f * 0.025f;
	return 0.0f;
}

float log_def_to_db(float def)
{
	if (def >= 1.0f)
		return 0.0f;
	if (def <= 0.0f)
		return -INFINITY;
	const double full = kLogRangeDb + kLogOffsetDb;
	// With full = 102 the curve nears -102 + 6 = -96 dB just above 0 and reaches -102 * 6 / 102 +
	// 6 = 0 dB at 1. The middle, 0.5, is about -18.7 dB.
	return (float)(-full * pow(full / kLogOffsetDb, -def) + kLogOffsetDb);
}

float log_db_to_def(float db)
{
	if (db >= 0.0f)
		return 1.0f;
	if (db <= -kLogRangeDb)
		return 0.0f;
	const double full = kLogRangeDb + kLogOffsetDb;
	// Solves the formula of log_def_to_db for the deflection. The checks above keep kLogOffsetDb -
	// db between 6 and 102, so the result stays within 0 to 1.
	return (float)((log10(full) - log10(kLogOffsetDb - db)) / (log10(full) - log10(kLogOffsetDb)));
}

struct callback_entry {
	ziz_fader_changed_t fn;
	void *param;
};

} // namespace

struct ziz_fader {
	curve_fn def_to_db;
	curve_fn db_to_def;
	float max_db = 0.0f;
	// With -INFINITY the lower limit in ziz_fader_set_db never applies; only the logarithmic type
	// raises it.
	float min_db = -INFINITY;

	std::mutex mutex; /* guards cur_db */
	float cur_db = 0.0f;
	// Holds no reference, so it is used outside the attach mutex only through attached_source.
	ziz_source *source = nullptr; /* attach mutex */

	/* Held while callbacks run, so a remove waits for a running call;
	 * recursive because a callback may read the fader. */
	std::recursive_mutex callback_mutex;
	std::vector<callback_entry> callbacks;
};

ziz_fader_t *ziz_fader_create(enum ziz_fader_type type)
{
	curve_fn to_db, to_def;
	switch (type) {
	case ZIZ_FADER_CUBIC: to_db = cubic_def_to_db; to_def = cubic_db_to_def; break;
	case ZIZ_FADER_IEC: to_db = iec_def_to_db; to_def = iec_db_to_def; break;
	case ZIZ_FADER_LOG: to_db = log_def_to_db; to_def = log_db_to_def; break;
	default: return nullptr;
	}
	ziz_fader *f = ziz_bnew<ziz_fader>();
	f->def_to_db = to_db;
	f->db_to_def = to_def;
	if (type == ZIZ_FADER_LOG)
		f->min_db = (float)-kLogRangeDb;
	return f;
}

void ziz_fader_destroy(ziz_fader_t *f)
{
	if (!f)
		return;
	// Takes the fader out of the source's list before the memory goes, so the source keeps no
	// dangling pointer.
	ziz_fader_detach_source(f);
	ziz_bdelete(f);
}

static void call_callbacks(ziz_fader *f, float db)
{
	std::lock_guard<std::recursive_mutex> lock(f->callback_mutex);
	// Indexing with a fresh size check, and the copied entry, stay valid when a callback adds or
	// removes entries on this thread.
	for (size_t i = 0; i < f->callbacks.size(); i++) {
		callback_entry e = f->callbacks[i];
		e.fn(e.param, db);
	}
}

void ziz_fader_source_volume_changed(ziz_fader *f, float volume)
{
	float db = ziz_mul_to_db(volume);
	{
		// The lock ends before the callbacks run, because a callback may call ziz_fader_get_db,
		// which takes this non-recursive mutex.
		std::lock_guard<std::mutex> lock(f->mutex);
		f->cur_db = db;
	}
	call_callbacks(f, db);
}

/* attach mutex held. */
void ziz_fader_source_gone(ziz_fader *f)
{
	f->source = nullptr;
}

bool ziz_fader_attach_source(ziz_fader_t *f, ziz_source_t *source)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	if (!f || !st)
		return false;
	// Must come before the attach mutex is taken, since detaching locks it too. A failed attach
	// has returned by now and leaves the old source in place.
	ziz_fader_detach_source(f);
	{
		std::lock_guard<std::mutex> attach(ziz_audio_attach_mutex());
		// Lock order is attach mutex first, then faders_mutex, as in ziz_fader_detach_source.
		std::lock_guard<std::recursive_mutex> lock(st->faders_mutex);
		st->faders.push_back(f);
		f->source = source;
	}
	std::lock_guard<std::mutex> lock(f->mutex);
	f->cur_db = ziz_mul_to_db(st->volume.load());
	return true;
}

void ziz_fader_detach_source(ziz_fader_t *f)
{
	if (!f)
		return;
	std::lock_guard<std::mutex> attach(ziz_audio_attach_mutex());
	ziz_source *source = f->source;
	if (!source)
		return;
	ziz_source_audio_state *st = ziz_source_audio(source);
	if (st) {
		std::lock_guard<std::recursive_mutex> lock(st->faders_mutex);
		st->faders.erase(std::remove(st->faders.begin(), st->faders.end(), f), st->faders.end());
	}
	f->source = nullptr;
}

/* A reference to the attached source, or NULL. */
static ziz_source *attached_source(ziz_fader *f)
{
	std::lock_guard<std::mutex> attach(ziz_audio_attach_mutex());
	ziz_source *s = f->source;
	// The attach mutex is released on return, so the caller can change the volume without holding
	// it; the reference keeps the source alive meanwhile.
	return s && ziz_source_try_addref(s) ? s : nullptr;
}

bool ziz_fader_set_db(ziz_fader_t *f, float db)
{
	if (!f)
		return false;
	bool clamped = false;
	if (db > f->max_db) {
		db = f->max_db;
		clamped = true;
	}
	if (db < f->min_db) {
		db = -INFINITY;
		clamped = true;
	}
	{
		// Stored here so that a fader without a source keeps its level too. Callbacks are not
		// called from here; they run when the source reports its volume.
		std::lock_guard<std::mutex> lock(f->mutex);
		f->cur_db = db;
	}
	ziz_source *s = attached_source(f);
	if (s) {
		/* The source reports back to every attached fader, this one too. */
		ziz_source_set_volume(s, ziz_db_to_mul(db));
		ziz_source_release(s);
	}
	return !clamped;
}

float ziz_fader_get_db(ziz_fader_t *f)
{
	if (!f)
		return 0.0f;
	std::lock_guard<std::mutex> lock(f->mutex);
	return f->cur_db;
}

bool ziz_fader_set_deflection(ziz_fader_t *f, float def)
{
	if (!f)
		return false;
	bool clamped = def < 0.0f || def > 1.0f;
	def = std::min(1.0f, std::max(0.0f, def));
	// The level is set first, so an out-of-range request still takes effect at the limit: 1.5 sets
	// 0 dB and returns false.
	return ziz_fader_set_db(f, f->def_to_db(def)) && !clamped;
}

float ziz_fader_get_deflection(ziz_fader_t *f)
{
	return f ? f->db_to_def(ziz_fader_get_db(f)) : 0.0f;
}

bool ziz_fader_set_mul(ziz_fader_t *f, float mul)
{
	return f && ziz_fader_set_db(f, ziz_mul_to_db(mul));
}

float ziz_fader_get_mul(ziz_fader_t *f)
{
	return f ? ziz_db_to_mul(ziz_fader_get_db(f)) : 0.0f;
}

void ziz_fader_add_callback(ziz_fader_t *f, ziz_fader_changed_t callback, void *param)
{
	if (!f || !callback)
		return;
	std::lock_guard<std::recursive_mutex> lock(f->callback_mutex);
	f->callbacks.push_back({callback, param});
}

void ziz_fader_remove_callback(ziz_fader_t *f, ziz_fader_changed_t callback, void *param)
{
	if (!f)
		return;
	std::lock_guard<std::recursive_mutex> lock(f->callback_mutex);
	auto &v = f->callbacks;
	// Removes one matching entry per call, so a pair added twice needs two removals.
	for (auto it = v.begin(); it != v.end(); ++it)
		if (it->fn == callback && it->param == param) {
			v.erase(it);
			break;
		}
}
