#pragma once
/* Declarations of signals and procedures: "void name(type a, out type b)".
 * Only the name is used for lookup; the rest is checked for shape and kept
 * as documentation. */
#include <string>

namespace ziz_callback {

/* The declared name, or "" when `decl` is not a declaration. */
std::string parse_decl_name(const char *decl);

/* Engine objects live in bmalloc'd memory so leaks show in bnum_allocs. */
template<typename T, typename... Args> T *bnew(Args &&...args);
template<typename T> void bdelete(T *obj);

} // namespace ziz_callback

#include "../util/bmem.h"
#include <new>
#include <utility>

template<typename T, typename... Args> T *ziz_callback::bnew(Args &&...args)
{
	return new (bmalloc(sizeof(T))) T(std::forward<Args>(args)...);
}

template<typename T> void ziz_callback::bdelete(T *obj)
{
	if (obj) {
		obj->~T();
		bfree(obj);
	}
}
