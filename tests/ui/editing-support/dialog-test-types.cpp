/*
 * Registers an interactive input source and several filters for the source dialogs' tests, and
 * records the interaction calls the source receives. The callbacks in the unnamed namespace are
 * tied to their types in RegisterDialogTestTypes, which has to run before a test makes a source of
 * one of them. Sizes and colours go from the settings, through the create and update callbacks,
 * into atomics that the size and render callbacks read. Mouse, focus and key callbacks each append
 * one entry to a log shared by the whole process, where the tests can look it up.
 */
#include "dialog-test-types.hpp"

#include <graphics/graphics.h>
#include <ziz-display.h>
#include <util/bmem.h>

#include <atomic>
#include <new>

// Built on first use. The callbacks ignore their data pointer, so calls to two interactive sources
// land in the same list.
InteractionLog &InteractionCalls()
{
	static InteractionLog log;
	return log;
}

namespace {

// Atomic because one callback may store a value while another reads it on a different thread.
struct Sized {
	std::atomic<uint32_t> width{0}, height{0};
	std::atomic<uint32_t> color{0xFFFFFFFF};
};

// Shared by create and update, so a size is read the same way at the start and after a change.
void ReadSize(Sized *s, ziz_data_t *settings)
{
	s->width = uint32_t(ziz_data_get_int(settings, "width"));
	s->height = uint32_t(ziz_data_get_int(settings, "height"));
}

void *CreateInteractive(ziz_data_t *settings, ziz_source_t *)
{
	Sized *s = new Sized;
	// Read here so that the source has its size as soon as it exists, without waiting for an
	// update.
	ReadSize(s, settings);
	return s;
}

// Fits only types whose data was made as a plain Sized; the colour filter's data is another struct
// and has its own destroy callback.
void DestroySized(void *data)
{
	delete static_cast<Sized *>(data);
}

void InteractiveDefaults(ziz_data_t *settings)
{
	ziz_data_set_default_int(settings, "width", 400);
	ziz_data_set_default_int(settings, "height", 300);
}

// Fills a w by h rectangle with one colour. Red and blue change places on the way to the effect
// while alpha and green stay: 0xFF112233 is set as 0xFF332211.
void RenderSolid(uint32_t color, uint32_t w, uint32_t h)
{
	gs_effect_t *solid = ziz_get_base_effect(ZIZ_EFFECT_SOLID);
	gs_effect_set_color(gs_effect_get_param_by_name(solid, "color"),
			    (color & 0xFF00FF00) | ((color & 0xFF) << 16) | ((color >> 16) & 0xFF));
	// The loop has to run until it returns false, which closes the technique. With no texture to
	// take a size from, the sprite needs w and h.
	while (gs_effect_loop(solid, "Solid"))
		gs_draw_sprite(nullptr, 0, w, h);
}

void RenderInteractive(void *data, gs_effect_t *)
{
	Sized *s = static_cast<Sized *>(data);
	RenderSolid(0xFF808080, s->width, s->height);
}

// A press and its release are two entries, told apart by `up`. The fields are copied, so the log
// keeps no pointer to the caller's event.
void Click(void *, const ziz_mouse_event *event, int32_t type, bool up, uint32_t clicks)
{
	InteractionCall call;
	call.kind = "click";
	call.modifiers = event->modifiers;
	call.x = event->x;
	call.y = event->y;
	call.button = type;
	call.up = up;
	call.clicks = clicks;
	InteractionCalls().Add(call);
}

void Move(void *, const ziz_mouse_event *event, bool leave)
{
	InteractionCall call;
	call.kind = "move";
	call.modifiers = event->modifiers;
	call.x = event->x;
	call.y = event->y;
	call.leave = leave;
	InteractionCalls().Add(call);
}

void Wheel(void *, const ziz_mouse_event *event, int dx, int dy)
{
	InteractionCall call;
	call.kind = "wheel";
	call.modifiers = event->modifiers;
	call.x = event->x;
	call.y = event->y;
	call.dx = dx;
	call.dy = dy;
	InteractionCalls().Add(call);
}

void Focus(void *, bool focus)
{
	InteractionCall call;
	call.kind = "focus";
	call.focus = focus;
	InteractionCalls().Add(call);
}

void Key(void *, const ziz_key_event *event, bool up)
{
	InteractionCall call;
	call.kind = "key";
	call.modifiers = event->modifiers;
	// A null text is logged as an empty string, so the two look alike in the log.
	call.text = event->text ? event->text : "";
	call.up = up;
	call.nativeModifiers = event->native_modifiers;
	call.nativeScancode = event->native_scancode;
	call.nativeVkey = event->native_vkey;
	InteractionCalls().Add(call);
}

/* ---- filters ---- */

void ColourDefaults(ziz_data_t *settings)
{
	// Opaque green, which RenderSolid's swap of red and blue leaves unchanged.
	ziz_data_set_default_int(settings, "color", 0xFF00FF00);
}

ziz_properties_t *ColourProperties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_properties_add_color(props, "color", "Colour");
	return props;
}

// `self` is a plain pointer with no reference of its own, kept to find the parent when drawing. Of
// `colour` only the colour value is used; the size comes from the parent.
struct ColourFilter {
	ziz_source_t *self;
	Sized colour;
};

void *CreateColourFilter(ziz_data_t *settings, ziz_source_t *source)
{
	ColourFilter *f = new ColourFilter;
	f->self = source;
	f->colour.color = uint32_t(ziz_data_get_int(settings, "color"));
	return f;
}

void DestroyColourFilter(void *data)
{
	delete static_cast<ColourFilter *>(data);
}

// Only stores the value; the next render picks it up.
void UpdateColourFilter(void *data, ziz_data_t *settings)
{
	static_cast<ColourFilter *>(data)->colour.color = uint32_t(ziz_data_get_int(settings, "color"));
}

// Covers the parent's full area with the colour instead of drawing the parent's picture, so the
// filter's effect is plain to see in a frame.
void RenderColourFilter(void *data, gs_effect_t *)
{
	ColourFilter *f = static_cast<ColourFilter *>(data);
	ziz_source_t *parent = ziz_filter_get_parent(f->self);
	RenderSolid(f->colour.color, ziz_source_get_width(parent), ziz_source_get_height(parent));
}

// Gives filters that do nothing a real object as their data, which DestroySized can delete.
void *CreateNothing(ziz_data_t *, ziz_source_t *)
{
	return new Sized;
}

// Neither draws nor passes on the parent's picture.
void SkipVideo(void *, gs_effect_t *) {}

// One function names every type here, by returning the string stored in the type's `type_data`.
const char *Name(void *typeData)
{
	return static_cast<const char *>(typeData);
}

uint32_t Width(void *data)
{
	return static_cast<Sized *>(data)->width;
}

uint32_t Height(void *data)
{
	return static_cast<Sized *>(data)->height;
}

void UpdateInteractive(void *data, ziz_data_t *settings)
{
	ReadSize(static_cast<Sized *>(data), settings);
}

} // namespace

void RegisterDialogTestTypes()
{
	static bool registered = false;
	// Any number of tests may call this; only the first call registers the types.
	if (registered)
		return;
	registered = true;

	// Zeroed first, so each callback not set below stays null.
	ziz_source_info interactive = {};
	interactive.id = kInteractiveTestSourceId;
	interactive.type = ZIZ_SOURCE_TYPE_INPUT;
	interactive.output_flags = ZIZ_SOURCE_VIDEO | ZIZ_SOURCE_INTERACTION;
	interactive.get_name = Name;
	interactive.type_data = const_cast<char *>("Interactive test source");
	interactive.create = CreateInteractive;
	interactive.destroy = DestroySized;
	interactive.get_defaults = InteractiveDefaults;
	interactive.update = UpdateInteractive;
	interactive.get_width = Width;
	interactive.get_height = Height;
	interactive.video_render = RenderInteractive;
	interactive.mouse_click = Click;
	interactive.mouse_move = Move;
	interactive.mouse_wheel = Wheel;
	interactive.focus = Focus;
	interactive.key_click = Key;
	ziz_register_source(&interactive);

	ziz_source_info colour = {};
	colour.id = kColourTestFilterId;
	colour.type = ZIZ_SOURCE_TYPE_FILTER;
	colour.output_flags = ZIZ_SOURCE_VIDEO;
	colour.get_name = Name;
	colour.type_data = const_cast<char *>("Colour test filter");
	colour.create = CreateColourFilter;
	colour.destroy = DestroyColourFilter;
	colour.get_defaults = ColourDefaults;
	colour.get_properties = ColourProperties;
	colour.update = UpdateColourFilter;
	colour.video_render = RenderColourFilter;
	ziz_register_source(&colour);

	// It has no audio callback: the type exists to be listed and added, not to change sound.
	ziz_source_info audio = {};
	audio.id = kAudioTestFilterId;
	audio.type = ZIZ_SOURCE_TYPE_FILTER;
	audio.output_flags = ZIZ_SOURCE_AUDIO;
	audio.get_name = Name;
	audio.type_data = const_cast<char *>("Audio test filter");
	audio.create = CreateNothing;
	audio.destroy = DestroySized;
	ziz_register_source(&audio);

	struct Hidden {
		const char *id, *name;
		uint32_t flag;
	};
	// Apart from the names, the two differ from each other only in the extra flag, so a dialog
	// that treats them differently does so because of it.
	for (const Hidden &hidden : {Hidden{"test_deprecated_filter", "Deprecated test filter", ZIZ_SOURCE_DEPRECATED},
				     Hidden{"test_disabled_filter", "Disabled test filter", ZIZ_SOURCE_CAP_DISABLED}}) {
		ziz_source_info info = {};
		info.id = hidden.id;
		info.type = ZIZ_SOURCE_TYPE_FILTER;
		info.output_flags = ZIZ_SOURCE_VIDEO | hidden.flag;
		info.get_name = Name;
		// Points at a string literal, which outlives both the loop and this function.
		info.type_data = const_cast<char *>(hidden.name);
		info.create = CreateNothing;
		info.destroy = DestroySized;
		info.video_render = SkipVideo;
		ziz_register_source(&info);
	}
}
