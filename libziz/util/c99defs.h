#pragma once
/* Common definitions of the public C interface. */
#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>
#include <stdarg.h>
#include <sys/types.h>

#define EXPORT __attribute__((visibility("default")))
#define UNUSED_PARAMETER(p) (void)(p)
#define PRINTFATTR(f, a) __attribute__((__format__(__printf__, f, a)))
#define DEPRECATED __attribute__((deprecated))
