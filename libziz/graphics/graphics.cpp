/* The drawing state: matrix, viewport and projection stacks, blend state,
 * base effects and techniques, vertex recording. One state for the whole
 * engine, used under the graphics context. */
#include "graphics-internal.hpp"

#include "../util/base.h"
#include "../util/bmem.h"

#include <string.h>

#include <new>

namespace gs {

// Drawing calls all go through one shared state object: setters overwrite its current values, push
// calls copy those values onto vectors, and pop calls copy the last entry back. Selecting a render
// target resets viewport, projection and matrix to it, so transforms are set after the target.
// Sprite calls take the effect of the innermost begun technique, or the default one, while
// recorded or loaded vertices go to draw_vertices. Textures, targets and buffers are held here by
// plain pointer, so the forget functions must clear those pointers before the objects go away.
state &st()
{
	/* Built on first use and never freed: it holds no engine memory
	 * between frames, and displays may draw until the last moment. */
	static state *s = [] {
		state *n = new state();
		// Set inside the initialiser, so no caller can get the state before its matrix is an
		// identity.
		matrix4_identity(&n->matrix);
		return n;
	}();
	return *s;
}

// The row order must match enum ziz_base_effect, because base_effect and current_effect index by
// its values. Each technique points back to its own row, which is how gs_technique_begin finds the
// effect to push. The values given here hold until a setter changes them: solid starts white,
// repeat starts at one tile each way.
static gs_effect effects[3] = {
	{ZIZ_EFFECT_DEFAULT,
	 {{"image", gs_param_kind::texture, {}, nullptr}, {}},
	 1,
	 {"Draw", &effects[0]},
	 false},
	{ZIZ_EFFECT_SOLID,
	 {{"color", gs_param_kind::vec4, {{{1.0f, 1.0f, 1.0f, 1.0f}}}, nullptr}, {}},
	 1,
	 {"Solid", &effects[1]},
	 false},
	{ZIZ_EFFECT_REPEAT,
	 {{"image", gs_param_kind::texture, {}, nullptr}, {"scale", gs_param_kind::vec2, {{{1.0f, 1.0f, 0, 0}}}, nullptr}},
	 2,
	 {"Draw", &effects[2]},
	 false},
};

gs_effect *base_effect(int kind)
{
	// The enum arrives as a plain int and may hold any value, so both ends are checked: with three
	// rows, -1 and 3 both give NULL.
	if (kind < 0 || kind >= (int)(sizeof(effects) / sizeof(effects[0])))
		return nullptr;
	return &effects[kind];
}

gs_effect *current_effect()
{
	// Falls back to the default effect when no technique is begun, so drawing code gets an effect
	// without a check; gs_get_effect reports NULL in that case.
	state &s = st();
	return s.techniques.empty() ? &effects[ZIZ_EFFECT_DEFAULT] : s.techniques.back();
}

const gs_effect_param *find_param(const gs_effect *effect, const char *name)
{
	if (!effect || !name)
		return nullptr;
	// Bounded by num_params, not by the array size: the spare slot of a one-parameter effect has
	// no name to compare.
	for (size_t i = 0; i < effect->num_params; i++) {
		if (strcmp(effect->params[i].name, name) == 0)
			return &effect->params[i];
	}
	return nullptr;
}

// Clears the places in the drawing state that still name a texture about to go away. The exchange
// writes NULL only where the value is still `tex`, so another texture set in the meantime is kept.
void forget_texture(gs_texture_t *tex)
{
	for (gs_effect &e : effects) {
		for (size_t i = 0; i < e.num_params; i++) {
			// Set again on each turn, because a failed exchange overwrites `expected` with the
			// value it found.
			gs_texture_t *expected = tex;
			e.params[i].tex.compare_exchange_strong(expected, nullptr);
		}
	}
	gs_texture_t *expected = tex;
	st().main_texture.compare_exchange_strong(expected, nullptr);
	/* A target that was a copy of it no longer names it. */
	state &s = st();
	if (s.target && s.target->sole == tex)
		s.target->sole = nullptr;
	// Pushed-aside targets become current again after a pop, so they are checked as well.
	for (saved_target &t : s.target_stack)
		if (t.target && t.target->sole == tex)
			t.target->sole = nullptr;
}

// The target's own texture may be set as an effect's image, so it is forgotten first. Saved
// entries are set to NULL rather than removed, which keeps pushes and pops paired: such a pop
// restores its viewport and matrix with no target.
void forget_target(gs_render_target_t *target)
{
	forget_texture(&target->tex);
	state &s = st();
	if (s.target == target)
		s.target = nullptr;
	for (saved_target &t : s.target_stack) {
		if (t.target == target)
			t.target = nullptr;
	}
}

// A snapshot to hand to restore_stack_depths later. Saved render targets are not counted, so that
// function leaves them alone.
stack_depths get_stack_depths()
{
	state &s = st();
	return {s.matrix_stack.size(), s.viewport_stack.size(), s.projection_stack.size(), s.blend_stack.size(),
		s.techniques.size()};
}

template<typename T, typename V> static void pop_to(std::vector<T> &stack, size_t depth, V &value)
{
	// The current value ends as the one saved by the first surplus push. With depth 1 and a stack
	// of A, B, C, `value` becomes C, then B, and A stays on the stack. A stack already at or below
	// `depth` changes nothing.
	while (stack.size() > depth) {
		value = stack.back();
		stack.pop_back();
	}
}

void restore_stack_depths(const stack_depths &d)
{
	state &s = st();
	pop_to(s.matrix_stack, d.matrix, s.matrix);
	pop_to(s.viewport_stack, d.viewport, s.viewport);
	pop_to(s.projection_stack, d.projection, s.projection);
	pop_to(s.blend_stack, d.blend, s.blend_state);
	while (s.techniques.size() > d.techniques) {
		// A loop left early still has this flag set. Without clearing it, the next gs_effect_loop
		// on the effect would end at once instead of drawing.
		s.techniques.back()->looping = false;
		s.techniques.pop_back();
	}
}

void draw_texture_default(gs_texture_t *tex)
{
	// Source and destination sizes are equal, so only the matrix and projection can scale it. The
	// effect is named directly, so a begun technique has no influence.
	if (tex)
		draw_sprite_with(&effects[ZIZ_EFFECT_DEFAULT], tex, 0, 0.0f, 0.0f, (float)tex->cx, (float)tex->cy,
				 (float)tex->cx, (float)tex->cy);
}

} // namespace gs

using gs::st;

gs_effect_t *ziz_get_base_effect(enum ziz_base_effect effect)
{
	return gs::base_effect((int)effect);
}

void gs_set_main_texture(gs_texture_t *tex)
{
	st().main_texture = tex;
}

gs_texture_t *gs_get_main_texture(void)
{
	return st().main_texture;
}

/* ---- Render targets ---------------------------------------------------- */

static void reset_to_target(gs_render_target_t *target)
{
	gs::state &s = st();
	// Runs before s.target changes, while the target being left is still current; choosing the
	// same target again skips it.
	if (s.target != target)
		gs::settle_clear(s.target);
	s.target = target;
	// Without a target the viewport and projection become empty, 0 by 0.
	uint32_t cx = target ? target->tex.cx : 0;
	uint32_t cy = target ? target->tex.cy : 0;
	s.viewport = {0, 0, (int)cx, (int)cy};
	s.projection = {0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f};
	matrix4_identity(&s.matrix);
}

void gs_set_render_target(gs_render_target_t *target)
{
	gs::state &s = st();
	// Drops whatever an earlier user pushed without popping, saved targets included, so a stray
	// pop afterwards logs an error instead of bringing back old state. Begun techniques are not
	// touched.
	s.matrix_stack.clear();
	s.viewport_stack.clear();
	s.projection_stack.clear();
	s.blend_stack.clear();
	s.target_stack.clear();
	s.blend_state = {GS_BLEND_OVER, 1.0f, GS_FILTER_LINEAR};
	reset_to_target(target);
}

gs_render_target_t *gs_get_render_target(void)
{
	return st().target;
}

void gs_push_render_target(gs_render_target_t *target)
{
	gs::state &s = st();
	// Must come before reset_to_target, which overwrites all four saved values.
	s.target_stack.push_back({s.target, s.viewport, s.projection, s.matrix});
	reset_to_target(target);
}

void gs_pop_render_target(void)
{
	gs::state &s = st();
	if (s.target_stack.empty()) {
		blog(LOG_ERROR, "gs_pop_render_target without a push");
		return;
	}
	// Taken by value, since pop_back destroys the entry.
	gs::saved_target t = s.target_stack.back();
	s.target_stack.pop_back();
	if (s.target != t.target)
		gs::settle_clear(s.target);
	s.target = t.target;
	s.viewport = t.viewport;
	s.projection = t.projection;
	s.matrix = t.matrix;
}

void gs_clear(uint32_t flags, const struct vec4 *color, float depth, uint8_t stencil)
{
	UNUSED_PARAMETER(depth);
	UNUSED_PARAMETER(stencil);
	if ((flags & GS_CLEAR_COLOR) && color)
		gs::clear_target(color);
}

/* ---- Matrix ---------------------------------------------------------- */

void gs_matrix_push(void)
{
	gs::state &s = st();
	s.matrix_stack.push_back(s.matrix);
}

void gs_matrix_pop(void)
{
	gs::state &s = st();
	// An unmatched pop is logged and keeps the current matrix; the viewport, projection and blend
	// pops do the same with their values.
	if (s.matrix_stack.empty()) {
		blog(LOG_ERROR, "gs_matrix_pop: matrix stack is empty");
		return;
	}
	s.matrix = s.matrix_stack.back();
	s.matrix_stack.pop_back();
}

void gs_matrix_identity(void)
{
	matrix4_identity(&st().matrix);
}

void gs_matrix_set(const struct matrix4 *matrix)
{
	if (matrix)
		st().matrix = *matrix;
}

void gs_matrix_get(struct matrix4 *dst)
{
	if (dst)
		*dst = st().matrix;
}

void gs_matrix_mul(const struct matrix4 *matrix)
{
	if (matrix) {
		gs::state &s = st();
		// The result is written over the right-hand operand, so matrix4_mul has to accept a
		// destination that is also an input.
		matrix4_mul(&s.matrix, matrix, &s.matrix);
	}
}

/* Each operation applies in object space, before the current matrix. */
static void premul(const struct matrix4 *op)
{
	gs::state &s = st();
	// With points as row vectors, the newest operation is the left factor and acts first. After
	// translate(10, 0) and then scale(2), x = 3 becomes 6 and then 16; the opposite order would
	// give 26.
	matrix4_mul(&s.matrix, op, &s.matrix);
}

void gs_matrix_translate3f(float x, float y, float z)
{
	// Built from an identity as a matrix of its own, so that premul alone decides the order;
	// scaling and rotation follow the same pattern.
	struct matrix4 m;
	matrix4_identity(&m);
	matrix4_translate3f(&m, &m, x, y, z);
	premul(&m);
}

void gs_matrix_translate(const struct vec3 *pos)
{
	if (pos)
		gs_matrix_translate3f(pos->x, pos->y, pos->z);
}

void gs_matrix_scale3f(float x, float y, float z)
{
	struct matrix4 m;
	matrix4_identity(&m);
	matrix4_scale3f(&m, &m, x, y, z);
	premul(&m);
}

void gs_matrix_scale(const struct vec3 *scale)
{
	if (scale)
		gs_matrix_scale3f(scale->x, scale->y, scale->z);
}

void gs_matrix_rotaa4f(float x, float y, float z, float angle)
{
	struct matrix4 m;
	matrix4_identity(&m);
	matrix4_rotate_aa4f(&m, &m, x, y, z, angle);
	premul(&m);
}

/* ---- Viewport and projection ------------------------------------------ */

void gs_viewport_push(void)
{
	gs::state &s = st();
	s.viewport_stack.push_back(s.viewport);
}

void gs_viewport_pop(void)
{
	gs::state &s = st();
	if (s.viewport_stack.empty()) {
		blog(LOG_ERROR, "gs_viewport_pop: viewport stack is empty");
		return;
	}
	s.viewport = s.viewport_stack.back();
	s.viewport_stack.pop_back();
}

void gs_set_viewport(int x, int y, int width, int height)
{
	st().viewport = {x, y, width, height};
}

void gs_get_viewport(struct gs_rect *rect)
{
	if (rect)
		*rect = st().viewport;
}

void gs_projection_push(void)
{
	gs::state &s = st();
	s.projection_stack.push_back(s.projection);
}

void gs_projection_pop(void)
{
	gs::state &s = st();
	if (s.projection_stack.empty()) {
		blog(LOG_ERROR, "gs_projection_pop: projection stack is empty");
		return;
	}
	s.projection = s.projection_stack.back();
	s.projection_stack.pop_back();
}

void gs_ortho(float left, float right, float top, float bottom, float znear, float zfar)
{
	st().projection = {left, right, top, bottom, znear, zfar};
}

/* ---- Blend state ------------------------------------------------------ */

void gs_blend_state_push(void)
{
	gs::state &s = st();
	// Op, opacity and filter are saved as one value, so a pop also undoes a filter change made
	// since the push.
	s.blend_stack.push_back(s.blend_state);
}

void gs_blend_state_pop(void)
{
	gs::state &s = st();
	if (s.blend_stack.empty()) {
		blog(LOG_ERROR, "gs_blend_state_pop: blend stack is empty");
		return;
	}
	s.blend_state = s.blend_stack.back();
	s.blend_stack.pop_back();
}

void gs_set_blend_op(enum gs_blend_op op)
{
	st().blend_state.op = op;
}

void gs_set_opacity(float opacity)
{
	// Written as a negated test so that NaN, which fails every comparison, becomes 0 as well. -0.5
	// gives 0 and 1.7 gives 1.
	if (!(opacity > 0.0f))
		opacity = 0.0f;
	if (opacity > 1.0f)
		opacity = 1.0f;
	st().blend_state.opacity = opacity;
}

void gs_set_sample_filter(enum gs_sample_filter filter)
{
	st().blend_state.filter = filter;
}

enum gs_sample_filter gs_get_sample_filter(void)
{
	return st().blend_state.filter;
}

/* ---- Vertex recording ------------------------------------------------- */

void gs_render_start(bool b_new)
{
	UNUSED_PARAMETER(b_new);
	// Discards vertices of a recording that was never stopped or saved.
	st().recording.clear();
}

void gs_vertex3f(float x, float y, float z)
{
	struct vec3 v;
	vec3_set(&v, x, y, z);
	st().recording.push_back(v);
}

void gs_vertex2f(float x, float y)
{
	gs_vertex3f(x, y, 0.0f);
}

void gs_vertex2v(const struct vec2 *v)
{
	if (v)
		gs_vertex3f(v->x, v->y, 0.0f);
}

void gs_vertex3v(const struct vec3 *v)
{
	if (v)
		gs_vertex3f(v->x, v->y, v->z);
}

void gs_render_stop(enum gs_draw_mode mode)
{
	gs::state &s = st();
	// The pointer leads into the recording itself, so the vector may be cleared only after this
	// call.
	gs::draw_vertices(mode, s.recording.data(), (uint32_t)s.recording.size());
	s.recording.clear();
}

gs_vertbuffer_t *gs_render_save(void)
{
	gs::state &s = st();
	if (s.recording.empty())
		return nullptr;
	// Built in place in bmalloc memory, so `delete` must not be used on it:
	// gs_vertexbuffer_destroy runs the destructor by hand and then calls bfree.
	gs_vertex_buffer *vb = new (bmalloc(sizeof(gs_vertex_buffer))) gs_vertex_buffer();
	vb->num = (uint32_t)s.recording.size();
	// The buffer owns its copy of the points, so the next recording cannot change it.
	vb->points = (struct vec3 *)bmalloc(sizeof(struct vec3) * vb->num);
	memcpy(vb->points, s.recording.data(), sizeof(struct vec3) * vb->num);
	s.recording.clear();
	return vb;
}

void gs_vertexbuffer_destroy(gs_vertbuffer_t *vb)
{
	if (!vb)
		return;
	/* A buffer left loaded would be drawn after it is freed. */
	gs::state &s = st();
	if (s.vertex_buffer == vb)
		s.vertex_buffer = nullptr;
	// The points are a separate block and must be freed while `vb` can still be read.
	bfree(vb->points);
	vb->~gs_vertex_buffer();
	bfree(vb);
}

void gs_load_vertexbuffer(gs_vertbuffer_t *vb)
{
	st().vertex_buffer = vb;
}

void gs_draw(enum gs_draw_mode mode, uint32_t start, uint32_t num)
{
	gs_vertbuffer_t *vb = st().vertex_buffer;
	// Rejecting a start at or past the end also keeps the unsigned subtraction below from
	// wrapping.
	if (!vb || start >= vb->num)
		return;
	uint32_t avail = vb->num - start;
	// Compared with what is left rather than by adding start and num, which could overflow. With
	// 10 vertices, start 6 and num 8, 4 are drawn.
	if (num == 0 || num > avail)
		num = avail;
	gs::draw_vertices(mode, vb->points + start, num);
}

void gs_draw_sprite(gs_texture_t *tex, uint32_t flags, uint32_t cx, uint32_t cy)
{
	gs_effect *effect = gs::current_effect();
	// A solid fill needs no texture, so the effect's image is looked up only for the others.
	if (!tex && effect->kind != ZIZ_EFFECT_SOLID) {
		const gs_effect_param *image = gs::find_param(effect, "image");
		tex = image ? image->tex.load() : nullptr;
	}
	// Each side falls back on its own, so the aspect ratio is not kept: a 640x360 texture with cx
	// 320 and cy 0 is drawn 320x360. With neither a size nor a texture the side is 0.
	float w = cx ? (float)cx : (tex ? (float)tex->cx : 0.0f);
	float h = cy ? (float)cy : (tex ? (float)tex->cy : 0.0f);
	float tw = tex ? (float)tex->cx : 0.0f, th = tex ? (float)tex->cy : 0.0f;
	gs::draw_sprite_with(effect, tex, flags, 0.0f, 0.0f, tw, th, w, h);
}

void gs_draw_sprite_subregion(gs_texture_t *tex, uint32_t flags, uint32_t x, uint32_t y, uint32_t cx, uint32_t cy)
{
	// A zero size draws nothing here, whereas gs_draw_sprite takes it as the texture's size; there
	// is no fallback to the effect's image either.
	if (!tex || !cx || !cy)
		return;
	gs::draw_sprite_with(gs::current_effect(), tex, flags, (float)x, (float)y, (float)cx, (float)cy, (float)cx,
			     (float)cy);
}

/* ---- Effects ---------------------------------------------------------- */

gs_eparam_t *gs_effect_get_param_by_name(gs_effect_t *effect, const char *name)
{
	// find_param only adds const to an effect that was passed in as writable, so removing it again
	// is valid.
	return const_cast<gs_eparam_t *>(gs::find_param(effect, name));
}

void gs_effect_set_vec2(gs_eparam_t *param, const struct vec2 *val)
{
	// A parameter of another kind is left unchanged without a message; the same holds for the
	// other setters.
	if (param && val && param->kind == gs_param_kind::vec2)
		vec4_set(&param->v, val->x, val->y, 0.0f, 0.0f);
}

void gs_effect_set_vec4(gs_eparam_t *param, const struct vec4 *val)
{
	if (param && val && param->kind == gs_param_kind::vec4)
		param->v = *val;
}

void gs_effect_set_float(gs_eparam_t *param, float val)
{
	if (param && param->kind == gs_param_kind::value)
		param->v.x = val;
}

void gs_effect_set_color(gs_eparam_t *param, uint32_t argb)
{
	struct vec4 c;
	vec4_from_bgra(&c, argb);
	gs_effect_set_vec4(param, &c);
}

void gs_effect_set_texture(gs_eparam_t *param, gs_texture_t *val)
{
	// NULL is stored too, which unsets the image.
	if (param && param->kind == gs_param_kind::texture)
		param->tex = val;
}

gs_technique_t *gs_effect_get_technique(gs_effect_t *effect, const char *name)
{
	if (!effect || !name || strcmp(effect->technique.name, name) != 0)
		return nullptr;
	return &effect->technique;
}

size_t gs_technique_begin(gs_technique_t *technique)
{
	if (!technique)
		return 0;
	// The same effect may be pushed more than once; each begin needs its own end.
	st().techniques.push_back(technique->effect);
	return 1;
}

void gs_technique_end(gs_technique_t *technique)
{
	if (!technique)
		return;
	gs::state &s = st();
	/* The innermost begun instance of this effect ends. */
	for (size_t i = s.techniques.size(); i > 0; i--) {
		// The match need not be on top: ending the outer of two techniques removes it from the
		// middle and leaves the inner one current. An end without a begin finds nothing and
		// changes nothing.
		if (s.techniques[i - 1] == technique->effect) {
			s.techniques.erase(s.techniques.begin() + (ptrdiff_t)(i - 1));
			return;
		}
	}
}

bool gs_technique_begin_pass(gs_technique_t *technique, size_t pass)
{
	return technique && pass == 0;
}

void gs_technique_end_pass(gs_technique_t *technique)
{
	UNUSED_PARAMETER(technique);
}

bool gs_effect_loop(gs_effect_t *effect, const char *technique_name)
{
	if (!effect)
		return false;
	// The flag lives in the effect, so the second call closes what the first began, whatever name
	// it is given. Loops on the same effect therefore cannot nest, and leaving one early keeps the
	// technique begun until restore_stack_depths unwinds it.
	if (effect->looping) {
		effect->looping = false;
		gs_technique_end(&effect->technique);
		return false;
	}
	gs_technique_t *tech = gs_effect_get_technique(effect, technique_name);
	if (!tech)
		return false;
	gs_technique_begin(tech);
	// Set only once the technique was found, so an unknown name returns false and leaves nothing
	// to end.
	effect->looping = true;
	return true;
}

gs_effect_t *gs_get_effect(void)
{
	gs::state &s = st();
	return s.techniques.empty() ? nullptr : s.techniques.back();
}
